/*
 * Compares the CSP hash with an independent SHA-256 of the expected LF text, and checks which
 * bodies inline_scripts returns for varied tag spellings.
 */
#include "config/csp_hash.h"

#include <gtest/gtest.h>

#include "config/config_test_files.h"

namespace orbilux {
namespace {

std::string expected_hash(const std::string& lf_text) {
  return "'sha256-" + config_test::sha256_base64(lf_text) + "'";
}

TEST(CspScriptHash, HashesTheTextWithLfLineEnds) {
  struct Case {
    std::string script;
    std::string hashed_as;
  };
  // In the last case only the second CR has an LF after it, so one CR survives.
  const Case cases[] = {
      {"", ""},
      {"a();\n", "a();\n"},
      {"a();\r\nb();\r\n", "a();\nb();\n"},
      {"lone\rcr\n\r", "lone\rcr\n\r"},  // only CR LF pairs change
      {"x\r\r\ny", "x\r\ny"},
  };
  for (const Case& c : cases) {
    const std::string hash = csp_script_hash(c.script);
    EXPECT_EQ(hash, expected_hash(c.hashed_as));
    // The length is 8 for "'sha256-", plus 44 base64 characters, plus 1 closing quote.
    EXPECT_EQ(hash.size(), 53u);
  }
}

TEST(InlineScripts, FindsScriptsWithoutSource) {
  struct Case {
    const char* html;
    std::vector<std::string> scripts;
  };
  // Tags and src match case-insensitively, but bodies keep their case ("C()"). data-src is not
  // src, and unclosed tags yield nothing.
  const Case cases[] = {
      {"<script src=\"app.js\"></script>", {}},
      {"<SCRIPT SRC = 'app.js'></SCRIPT>", {}},
      {"<script>a()</script>", {"a()"}},
      {"<script type=\"module\">b()</script><p><Script>C()</sCript>", {"b()", "C()"}},
      {"<script data-src=\"x\">d()</script>", {"d()"}},
      {"<scripts>no</scripts>", {}},
      {"<script>unterminated", {}},
      {"<script", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
  }
  // Our page has none, as its policy entry says.
  EXPECT_TRUE(inline_scripts(config_test::read_ui_file("index.html")).empty());
}

}  // namespace
}  // namespace orbilux
