// libcurl, opened by the first thread that needs it instead of linked into the
// program. Linked, the library and the ones it brings with it (LDAP, SASL, SSH,
// RTMP, GnuTLS and their own) are loaded and initialised before main, which
// delayed the window's first frame by 10-15 ms here; opened at the first
// request, that cost falls on the scheduler's thread.
#pragma once

#include <curl/curl.h>

#include <string>

namespace orbilux {

// The system's libcurl, by the name its packages give it.
inline constexpr const char* LIBCURL_FILE = "libcurl.so.4";

// The functions of libcurl this program calls, looked up in the library.
struct CurlLibrary {
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;

  // Why the library cannot be used; empty when it can, and then every
  // function above is set.
  std::string error;
  bool ok() const { return error.empty(); }
};

// Opens `file` (a name the dynamic loader searches for, or a path), looks up
// each function, initialises the library and checks that it does TLS with
// OpenSSL, as the HTTPS client needs. The library stays open for the rest of
// the process. On failure `error` says which step failed.
CurlLibrary open_curl_library(const char* file);

// The system's libcurl, opened once by the first caller, from any thread.
const CurlLibrary& curl_library();

}  // namespace orbilux
