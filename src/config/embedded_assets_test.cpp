/*
 * Checks the generated asset table against the ui files. Each key must decode to its source file
 * byte for byte, and the all-pages script hash must match app.js with LF line ends. brotli_decode
 * must refuse truncated, padded, foreign, empty and oversized input.
 */
#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include "config/config_test_files.h"

namespace orbilux {
namespace {

using config_test::read_ui_file;
using config_test::sha256_base64;

std::string crlf_to_lf(std::string text) {
  // Each pass erases the CR of the first CR LF and searches again from the start. Example:
  // "a\r\r\nb" becomes "a\r\nb", then "a\nb".
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST(EmbeddedAssets, EveryKeyDecodesToItsUiFileByteForByte) {
  const EmbeddedAssets assets = embedded_assets();
  const std::vector<std::pair<std::string, std::string>> expected = {{"/index.html", "index.html"},
                                                                     {"/styles.css", "styles.css"},
                                                                     {"/app.js", "app.js"},
                                                                     {"/icon.png", "icon.png"}};
  // The table must hold exactly these four keys, so a file added to the table fails this test
  // until it is listed here.
  ASSERT_EQ(assets.files.size(), expected.size());
  for (const auto& [key, file] : expected) {
    SCOPED_TRACE(key);
    const std::string source = read_ui_file(file);
    ASSERT_FALSE(source.empty());
    // decode_asset applies the default 64 MiB cap, well above any of these files.
    const auto decoded = decode_asset(assets, key);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, source);
    // Stored compressed, not verbatim.
    EXPECT_LT(assets.files.at(key).size(), source.size());
  }
  EXPECT_FALSE(decode_asset(assets, "/missing.js").has_value());
  EXPECT_FALSE(decode_asset(assets, "index.html").has_value());  // keys are exact texts
}

TEST(EmbeddedAssets, ScriptHashIsSha256OfAppJsWithLfLineEnds) {
  const EmbeddedAssets assets = embedded_assets();
  const std::string app_js = *decode_asset(assets, "/app.js");
  const std::string expected = "'sha256-" + sha256_base64(crlf_to_lf(app_js)) + "'";
  // There is exactly one all-pages hash, the one for /app.js.
  ASSERT_EQ(assets.csp_script_hashes.all_pages.size(), 1u);
  EXPECT_EQ(assets.csp_script_hashes.all_pages[0], expected);
  // The length is 8 + 44 + 1 characters for a 32-byte digest.
  EXPECT_EQ(expected.size(), 53u);
  // The page holds no inline script: one key with an empty list.
  ASSERT_EQ(assets.csp_script_hashes.inline_by_page.size(), 1u);
  ASSERT_TRUE(assets.csp_script_hashes.inline_by_page.contains("/index.html"));
  EXPECT_TRUE(assets.csp_script_hashes.inline_by_page.at("/index.html").empty());
}

TEST(BrotliDecode, RejectsBrokenStreamsAndOversizedOutput) {
  const std::string text = read_ui_file("styles.css");
  const std::span<const std::uint8_t> stored = embedded_assets().files.at("/styles.css");
  const std::vector<std::uint8_t> good(stored.begin(), stored.end());
  ASSERT_EQ(brotli_decode(good), text);

  // Dropping the last 3 bytes leaves an incomplete stream.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xfe, 0x00, 0x13, 0x37, 0x42, 0x99};
  struct Case {
    const char* name;
    std::span<const std::uint8_t> data;
    size_t cap;
  };
  // The cap case allows one byte less than the decoded size. The last check shows the size itself
  // passes.
  const Case cases[] = {
      {"truncated", truncated, 1u << 20},
      {"bytes after the stream", trailing, 1u << 20},
      {"not brotli", garbage, 1u << 20},
      {"empty input", {}, 1u << 20},
      {"larger than the cap", good, text.size() - 1},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(brotli_decode(c.data, c.cap).has_value()) << c.name;
  }
  EXPECT_EQ(brotli_decode(good, text.size()), text);  // exactly at the cap
}

}  // namespace
}  // namespace orbilux
