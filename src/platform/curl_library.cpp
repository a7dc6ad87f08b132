#include "platform/curl_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "util/opened_library.h"

namespace orbilux {

CurlLibrary open_curl_library(const char* file) {
  CurlLibrary lib;
  OpenedLibrary curl(file, "libcurl");
  curl.find(lib.version_info, "curl_version_info");
  curl.find(lib.free, "curl_free");
  curl.find(lib.easy_init, "curl_easy_init");
  curl.find(lib.easy_setopt, "curl_easy_setopt");
  curl.find(lib.easy_perform, "curl_easy_perform");
  curl.find(lib.easy_getinfo, "curl_easy_getinfo");
  curl.find(lib.easy_cleanup, "curl_easy_cleanup");
  curl.find(lib.share_init, "curl_share_init");
  curl.find(lib.share_setopt, "curl_share_setopt");
  curl.find(lib.share_cleanup, "curl_share_cleanup");
  curl.find(lib.slist_append, "curl_slist_append");
  curl.find(lib.slist_free_all, "curl_slist_free_all");
  curl.find(lib.url, "curl_url");
  curl.find(lib.url_set, "curl_url_set");
  curl.find(lib.url_get, "curl_url_get");
  curl.find(lib.url_strerror, "curl_url_strerror");
  curl.find(lib.url_cleanup, "curl_url_cleanup");
  decltype(&::curl_global_init) global_init = nullptr;
  curl.find(global_init, "curl_global_init");
  if (!curl.ok()) return CurlLibrary{.error = curl.error()};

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
