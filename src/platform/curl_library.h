// libcurl, opened by the first thread that needs it instead of linked into the
// program. Linked, the library and the ones it brings with it (LDAP, SASL, SSH,
// RTMP, GnuTLS and their own) are loaded and initialised before main, which
// delays the window's first content; opened at the first request, that cost
// falls on the scheduler's thread.
#pragma once

#include <curl/curl.h>

#include <string>

namespace orbilux {

// The system's libcurl, by the name its packages give it.
inline constexpr const char* LIBCURL_FILE = "libcurl.so.4";

// Every function of libcurl this program calls, each named once, without its
// "curl_" prefix: the table's member, its type and the symbol looked up all
// come from that one name.
#define ORBILUX_CURL_FUNCTIONS(X) \
  X(version_info)                 \
  X(global_init)                  \
  X(free)                         \
  X(easy_init)                    \
  X(easy_setopt)                  \
  X(easy_perform)                 \
  X(easy_getinfo)                 \
  X(easy_cleanup)                 \
  X(share_init)                   \
  X(share_setopt)                 \
  X(share_cleanup)                \
  X(slist_append)                 \
  X(slist_free_all)               \
  X(url)                          \
  X(url_set)                      \
  X(url_get)                      \
  X(url_strerror)                 \
  X(url_cleanup)

// The functions of libcurl this program calls, looked up in the library.
struct CurlLibrary {
#define ORBILUX_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  ORBILUX_CURL_FUNCTIONS(ORBILUX_CURL_MEMBER)
#undef ORBILUX_CURL_MEMBER

  // Why the library cannot be used ("could not load libcurl: <reason>", ...);
  // empty when it can, and then every function above is set.
  std::string error;
  bool ok() const { return error.empty(); }
};

// Opens `file` (a name the dynamic loader searches for, or a path), looks up
// each function, checks that the library may be initialised while other
// threads run (the first request runs on a worker thread), initialises it and
// checks that it does TLS with OpenSSL, as the HTTPS client needs. The library
// stays open for the rest of the process. On failure `error` says which step
// failed.
CurlLibrary open_curl_library(const char* file);

// The system's libcurl, opened once by the first caller, from any thread.
const CurlLibrary& curl_library();

}  // namespace orbilux
