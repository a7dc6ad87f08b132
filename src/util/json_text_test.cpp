#include "util/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/path_text.h"
#include "util/utf8.h"

namespace orbilux {
namespace {

TEST(JsonText, StringsAreWrittenAsNlohmannWritesThem) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls += static_cast<char>(c);
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      all_controls,
      "\x7f",
      "é ü 日本 🚀",
      "/slash/",
      "data:image/jpeg;base64,/9j/4AAQSkZJRg==",
      std::string(5000, 'x') + "\n" + std::string(3, '"'),
  };
  for (const std::string& s : cases) {
    SCOPED_TRACE(s);
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(out, nlohmann::json(s).dump());
  }
}

TEST(JsonText, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* in;
    const char* lossy;
  };
  const Case cases[] = {
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // truncated two-byte sequence
      {"\xE6\x97", "\xEF\xBF\xBD"},                              // truncated three-byte sequence: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"ok \xF0\x9F\x9A\x80", "ok \xF0\x9F\x9A\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(is_well_formed_utf8(c.in), std::string(c.in) == c.lossy);
    EXPECT_EQ(to_valid_utf8(c.in), c.lossy);
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), c.lossy);
  }
}

// The writer behind every reply, event, image record and state file: texts
// from outside (a page's argument, a system message) may hold any bytes, and
// one bad byte must not turn a reply into an exception.
TEST(JsonText, WriterReplacesBadBytesInsteadOfThrowing) {
  nlohmann::ordered_json value;
  value["text"] =
      "a\xff"
      "b";
  value["list"] = nlohmann::ordered_json::array();
  value["n"] = 18446744073709551615ull;
  EXPECT_EQ(compact_json(value),
            "{\"text\":\"a\xEF\xBF\xBD"
            "b\",\"list\":[],\"n\":18446744073709551615}");
  EXPECT_EQ(pretty_json(value),
            "{\n  \"text\": \"a\xEF\xBF\xBD"
            "b\",\n  \"list\": [],\n  \"n\": 18446744073709551615\n}");
  EXPECT_EQ(compact_json(nlohmann::json::parse(R"({"b":[1,{"c":null}],"a":"\u00e9"})")),
            "{\"a\":\"\xC3\xA9\",\"b\":[1,{\"c\":null}]}");
  const std::string cases[] = {"", "plain", "quote \" and \\", "\x01\n\x7f", "\xC3", "é 🚀"};
  for (const std::string& s : cases) {
    std::string direct;
    append_json_string(direct, s);
    EXPECT_EQ(json_string(s), direct);
  }
}

}  // namespace
}  // namespace orbilux
