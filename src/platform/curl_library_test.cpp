// The lazily opened libcurl: a library that is missing, not libcurl, or
// libcurl without OpenSSL is refused with its reason; the system's is opened,
// each function of the table being the library's function of that name, and
// working as its name says.
#include "platform/curl_library.h"

#include <dlfcn.h>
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
      {"liborbilux-no-such-library.so.0", "could not load libcurl: liborbilux-no-such-library.so.0"},
      {"libz.so.1", "libcurl has no function curl_version_info (libz.so.1)"},
      // Debian's other build of libcurl, with GnuTLS (git depends on it).
      {"libcurl-gnutls.so.4", "libcurl is not built with OpenSSL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CurlLibrary lib = open_curl_library(c.file);
    EXPECT_FALSE(lib.ok());
    EXPECT_EQ(lib.error.rfind(c.error_starts, 0), 0u) << lib.error;
    EXPECT_EQ(lib.easy_init, nullptr);  // nothing of a refused library is left to call
  }
}

TEST(CurlLibrary, EachFunctionIsTheLibrarysFunctionOfItsName) {
  const CurlLibrary& curl = curl_library();
  ASSERT_TRUE(curl.ok()) << curl.error;
  EXPECT_EQ(&curl, &curl_library());  // opened once
  // Asked of the loader which symbol each address is, independently of how the
  // table was filled.
  const auto expect_named = [](const void* function, const std::string& name) {
    SCOPED_TRACE(name);
    Dl_info info{};
    ASSERT_NE(function, nullptr);
    ASSERT_NE(dladdr(function, &info), 0);
    ASSERT_NE(info.dli_sname, nullptr);
    EXPECT_EQ(std::string(info.dli_sname), name);
    EXPECT_NE(std::string(info.dli_fname).find(LIBCURL_FILE), std::string::npos) << info.dli_fname;
  };
#define ORBILUX_CURL_EXPECT_NAMED(name) expect_named(reinterpret_cast<const void*>(curl.name), "curl_" #name);
  ORBILUX_CURL_FUNCTIONS(ORBILUX_CURL_EXPECT_NAMED)
#undef ORBILUX_CURL_EXPECT_NAMED

  // libcurl may be initialised from the worker thread of the first request.
  EXPECT_NE(curl.version_info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE, 0);
  EXPECT_EQ(std::string(curl.version_info(CURLVERSION_NOW)->ssl_version).rfind("OpenSSL", 0), 0u);

  // The functions do what their names say: a URL goes in and its parts come out.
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
}

}  // namespace
}  // namespace orbilux
