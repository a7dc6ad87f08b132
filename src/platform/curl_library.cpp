#include "platform/curl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace orbilux {

CurlLibrary open_curl_library(const char* file) {
  CurlLibrary lib;
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    lib.error = std::string("libcurl could not be loaded: ") + (why != nullptr ? why : file);
    return lib;
  }
  bool missing = false;
  auto find = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    if (function == nullptr && !missing) {
      missing = true;
      lib.error = std::string("libcurl has no function ") + name + " (" + file + ")";
    }
  };
  find(lib.version_info, "curl_version_info");
  find(lib.free, "curl_free");
  find(lib.easy_init, "curl_easy_init");
  find(lib.easy_setopt, "curl_easy_setopt");
  find(lib.easy_perform, "curl_easy_perform");
  find(lib.easy_getinfo, "curl_easy_getinfo");
  find(lib.easy_cleanup, "curl_easy_cleanup");
  find(lib.share_init, "curl_share_init");
  find(lib.share_setopt, "curl_share_setopt");
  find(lib.share_cleanup, "curl_share_cleanup");
  find(lib.slist_append, "curl_slist_append");
  find(lib.slist_free_all, "curl_slist_free_all");
  find(lib.url, "curl_url");
  find(lib.url_set, "curl_url_set");
  find(lib.url_get, "curl_url_get");
  find(lib.url_strerror, "curl_url_strerror");
  find(lib.url_cleanup, "curl_url_cleanup");
  decltype(&::curl_global_init) global_init = nullptr;
  find(global_init, "curl_global_init");
  if (missing) return CurlLibrary{.error = lib.error};

  if (const CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return CurlLibrary{.error = "libcurl could not be initialised (code " + std::to_string(rc) + ")"};
  }
  // Each connection's TLS context is set up with OpenSSL's own calls.
  const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
  if (info == nullptr || info->ssl_version == nullptr || std::strncmp(info->ssl_version, "OpenSSL", 7) != 0) {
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
