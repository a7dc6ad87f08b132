#include "platform/curl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace orbilux {

CurlLibrary open_curl_library(const char* file) {
  // RTLD_LOCAL: libcurl and the libraries it brings stay out of the lookups of
  // every later library load.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return CurlLibrary{.error = std::string("could not load libcurl: ") + (why != nullptr ? why : file)};
  }
  CurlLibrary lib;
#define ORBILUX_CURL_FIND(name)                                                                        \
  lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, "curl_" #name));                       \
  if (lib.name == nullptr) {                                                                           \
    return CurlLibrary{.error = std::string("libcurl has no function curl_" #name " (") + file + ")"}; \
  }
  ORBILUX_CURL_FUNCTIONS(ORBILUX_CURL_FIND)
#undef ORBILUX_CURL_FIND

  // The first request runs on a worker thread while the main thread runs GTK,
  // so the library must be one whose initialisation may race other threads.
  const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_THREADSAFE) == 0) {
    return CurlLibrary{.error = std::string("libcurl ") + (info != nullptr ? info->version : "?") +
                                " cannot be initialised while other threads run"};
  }
  if (const CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return CurlLibrary{.error = "libcurl could not be initialised (code " + std::to_string(rc) + ")"};
  }
  // Each connection's TLS context is set up with OpenSSL's own calls.
  if (info->ssl_version == nullptr || std::strncmp(info->ssl_version, "OpenSSL", 7) != 0) {
    return CurlLibrary{.error = "libcurl is not built with OpenSSL"};
  }
  return lib;
}

const CurlLibrary& curl_library() {
  static const CurlLibrary library = [] {
    CurlLibrary opened = open_curl_library(LIBCURL_FILE);
    if (!opened.ok()) {
      std::fprintf(stderr, "Orbilux: %s\n", opened.error.c_str());
      std::fflush(stderr);
    }
    return opened;
  }();
  return library;
}

}  // namespace orbilux
