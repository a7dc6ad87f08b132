/*
 * Checks page serving against the files in the source tree. The fixture builds a fresh AppContext
 * for each test, and a table of ordinary and malformed paths checks which file and type each gets.
 * The expected script hash is computed with OpenSSL, apart from the code under test.
 */
#include "config/asset_server.h"

#include <gtest/gtest.h>

#include "config/config_test_files.h"

namespace orbilux {
namespace {

using config_test::read_ui_file;

class AssetServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = build_app_context(embedded_assets());
    ASSERT_TRUE(built.ok());
    context_ = std::move(built).value();
  }
  AppContext context_;
};

TEST_F(AssetServer, PathsAnsweredWithTheirFileOrThePage) {
  struct Case {
    const char* path;
    const char* file;
    const char* content_type;
  };
  // Lookup is exact and case-sensitive, so uppercase names, encoded bytes, dot-dot segments and
  // unknown paths all get the page rather than an error.
  const Case cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"/index.html/", "index.html", "text/html; charset=utf-8"},
      {"index.html", "index.html", "text/html; charset=utf-8"},
      {"/nope", "index.html", "text/html; charset=utf-8"},
      {"/nope.js", "index.html", "text/html; charset=utf-8"},
      {"/APP.JS", "index.html", "text/html; charset=utf-8"},
      {"/app.js%00", "index.html", "text/html; charset=utf-8"},
      {"/../ui/app.js", "index.html", "text/html; charset=utf-8"},
      {"//", "index.html", "text/html; charset=utf-8"},
      {"/styles.css", "styles.css", "text/css; charset=utf-8"},
      {"/app.js", "app.js", "text/javascript; charset=utf-8"},
      {"/app.js/", "app.js", "text/javascript; charset=utf-8"},
      {"/icon.png", "icon.png", "image/png"},
  };
  // The expected policy comes from the function under test, so this loop checks only that it rides
  // on the HTML answers; the next test checks its text.
  const std::string page_policy = page_content_security_policy(context_, "/index.html");
  for (const Case& c : cases) {
    // Names the path in any failure message.
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    const AssetAnswer answer = serve_asset(context_, c.path);
    EXPECT_EQ(answer.body, read_ui_file(c.file));
    EXPECT_EQ(answer.content_type, c.content_type);
    // The policy travels with HTML answers only.
    if (std::string(c.file) == "index.html") {
      EXPECT_EQ(answer.content_security_policy, page_policy);
    } else {
      EXPECT_FALSE(answer.content_security_policy.has_value());
    }
  }
}

TEST_F(AssetServer, PagePolicyAddsScriptSourceWithTheAppJsHash) {
  const std::string app_js = serve_asset(context_, "/app.js").body;
  const std::string hash = "'sha256-" + config_test::sha256_base64(app_js) + "'";
  // The exact string also shows that for "/" the hash lists add only the app.js hash.
  EXPECT_EQ(*serve_asset(context_, "/").content_security_policy,
            "default-src 'self'; img-src 'self' asset: http://asset.localhost https://asset.localhost data:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self' " +
                hash);
}

TEST(AssetContentType, ByExtension) {
  EXPECT_EQ(content_type_for("/a.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/a.png"), "image/png");
  EXPECT_EQ(content_type_for("/a"), "application/octet-stream");
  // A name that merely ends in html, with no dot, is not an HTML file.
  EXPECT_EQ(content_type_for("/html"), "application/octet-stream");
}

}  // namespace
}  // namespace orbilux
