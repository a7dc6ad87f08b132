// The lazily opened libcurl: a library that is missing, not libcurl, or
// libcurl without OpenSSL is refused with its reason; the system's is opened
// with every function found, and the functions are the ones their names say.
#include "platform/curl_library.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/curl_handles.h"

namespace orbilux {
namespace {

TEST(CurlLibrary, RefusesWhatItCannotUseWithTheReason) {
  struct Case {
    const char* file;
    const char* error_starts;
  };
  const Case cases[] = {
      {"liborbilux-no-such-library.so.0", "libcurl could not be loaded: liborbilux-no-such-library.so.0"},
      {"libz.so.1", "libcurl has no function curl_version_info (libz.so.1)"},
      // Debian's other build of libcurl, with GnuTLS (git depends on it).
      {"libcurl-gnutls.so.4", "libcurl is not built with OpenSSL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CurlLibrary lib = open_curl_library(c.file);
    EXPECT_FALSE(lib.ok());
    EXPECT_EQ(lib.error.rfind(c.error_starts, 0), 0u) << lib.error;
  }
}

TEST(CurlLibrary, OpensTheSystemsLibcurlWithEveryFunction) {
  const CurlLibrary& curl = curl_library();
  ASSERT_TRUE(curl.ok()) << curl.error;
  EXPECT_EQ(&curl, &curl_library());  // opened once
  for (const void* f :
       {reinterpret_cast<const void*>(curl.version_info), reinterpret_cast<const void*>(curl.free),
        reinterpret_cast<const void*>(curl.easy_init), reinterpret_cast<const void*>(curl.easy_setopt),
        reinterpret_cast<const void*>(curl.easy_perform), reinterpret_cast<const void*>(curl.easy_getinfo),
        reinterpret_cast<const void*>(curl.easy_cleanup), reinterpret_cast<const void*>(curl.share_init),
        reinterpret_cast<const void*>(curl.share_setopt), reinterpret_cast<const void*>(curl.share_cleanup),
        reinterpret_cast<const void*>(curl.slist_append), reinterpret_cast<const void*>(curl.slist_free_all),
        reinterpret_cast<const void*>(curl.url), reinterpret_cast<const void*>(curl.url_set),
        reinterpret_cast<const void*>(curl.url_get), reinterpret_cast<const void*>(curl.url_strerror),
        reinterpret_cast<const void*>(curl.url_cleanup)}) {
    EXPECT_NE(f, nullptr);
  }
  // Each pointer is the function of its name: a URL goes in and its parts come out.
  const CurlUrlPtr url(curl.url());
  ASSERT_NE(url, nullptr);
  ASSERT_EQ(curl.url_set(url.get(), CURLUPART_URL, "HTTPS://Example.org:8443/a/../b?q=1", 0), CURLUE_OK);
  char* host = nullptr;
  ASSERT_EQ(curl.url_get(url.get(), CURLUPART_HOST, &host, 0), CURLUE_OK);
  const CurlTextPtr owned_host(host);
  EXPECT_STREQ(host, "Example.org");
  char* whole = nullptr;
  ASSERT_EQ(curl.url_get(url.get(), CURLUPART_URL, &whole, 0), CURLUE_OK);
  const CurlTextPtr owned_whole(whole);
  EXPECT_STREQ(whole, "https://Example.org:8443/b?q=1");
  EXPECT_STREQ(curl.url_strerror(CURLUE_BAD_PORT_NUMBER),
               "Port number was not a decimal number between 0 and 65535");
  EXPECT_EQ(std::string(curl.version_info(CURLVERSION_NOW)->ssl_version).rfind("OpenSSL", 0), 0u);
}

}  // namespace
}  // namespace orbilux
