// Owners for libcurl's C handles: each is released with its owner, on every
// path out of the scope that made it. A handle belongs to one thread at a time,
// as libcurl requires; the owners add no locking.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace orbilux {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using CurlSharePtr = std::unique_ptr<CURLSH, CurlShareCleanup>;

struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistFree>;

// Appends `line` to `list`; false (the list unchanged) when libcurl is out of memory.
inline bool curl_slist_push(CurlSlistPtr& list, const char* line) {
  curl_slist* longer = curl_slist_append(list.get(), line);
  if (longer == nullptr) return false;
  (void)list.release();  // `longer` is the same list with one more node
  list.reset(longer);
  return true;
}

struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlCleanup>;

// Text libcurl allocated for the caller (curl_url_get, curl_easy_escape).
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlTextPtr = std::unique_ptr<char, CurlFree>;

}  // namespace orbilux
