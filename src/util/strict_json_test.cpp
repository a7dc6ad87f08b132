/*
 * Checks parse_strict() against sample texts: it must accept plain RFC 8259 JSON up to
 * MAX_JSON_DEPTH, refuse everything else, keep repeated keys and each number's written form, and
 * survive numbers past a double's range. The json:: readers then run over parsed trees to pin
 * their range checks and exact failure texts, and parse_bounded() is held to the same limits.
 */
#include "util/strict_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orbilux {
namespace {

// Wraps `inner` in `depth` levels of arrays; nested(3) is "[[[]]]", three levels deep, so
// nested(127) sits exactly at MAX_JSON_DEPTH.
std::string nested(int depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(StrictJson, AcceptsPlainJson) {
  // The object around nested(126) counts as a level too: 1 + 126 = 127, still allowed. The four
  // JSON whitespace characters may surround the value.
  const std::vector<std::string> good = {
      "{}",
      " [ ] ",
      "\t\r\n{\"a\": [1, -2, 3.5, \"x\", true, false, null]}\n",
      "\"\\u00e9\\n\"",
      "123",
      nested(127),
      "{\"k\": " + nested(126) + "}",
      "\"caf\xC3\xA9\"",
  };
  for (const auto& text : good) {
    EXPECT_TRUE(parse_strict(text).ok()) << text;
  }
}

TEST(StrictJson, RejectsWhatIsNotStrictJson) {
  // Texts holding NUL are built with an explicit length, because a string built from a bare
  // literal would stop at the first NUL. The skipped-value case shows the depth limit applies
  // during parsing, before any record chooses what to keep.
  const std::vector<std::string> bad = {
      "",                                 // nothing
      "\xEF\xBB\xBF{}",                   // byte-order mark
      std::string("{}\0", 3),             // NUL after the value
      std::string("{\"a\0\":1}", 8),      // NUL inside a string
      "{} x",                             // trailing text
      "{}{}",                             // two values
      "[1,]",                             // trailing comma in an array
      "{\"a\":1,}",                       // trailing comma in an object
      "// c\n{}",                         // line comment
      "{/* c */}",                        // block comment
      nested(128),                        // too deep
      "{\"skip\": " + nested(127) + "}",  // too deep inside a value a record would skip
      "\"a\x01\"",                        // raw control character in a string
      "\"\\x\"",                          // malformed escape
      "\"\\ud800\"",                      // lone surrogate escape
      "\"\xC3\"",                         // invalid UTF-8 in a string
      "'a'",                              // single quotes
      "01",                               // leading zero
      "NaN",
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(parse_strict(text).ok()) << text;
  }
}

TEST(StrictJson, KeepsRepeatedKeysAndOrder) {
  // Two distinct keys give three members: the repeat keeps its place rather than merging, so
  // members()[2] is the later "b", with value 3.
  auto v = parse_strict(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[0].key, "b");
  EXPECT_EQ(v->members()[2].key, "b");
  EXPECT_EQ(v->members()[2].value.as_uint64(), 3u);
}

TEST(StrictJson, TellsIntegersFromOtherNumbers) {
  struct Case {
    const char* text;
    bool integer;
    std::optional<std::uint64_t> uint;
  };
  // -0 and -1 are integers whose as_uint64() is empty because they are negative;
  // 18446744073709551615 is 2^64 - 1, the largest that fits, and one more is still an integer but
  // has no magnitude.
  const Case cases[] = {
      {"0", true, 0},
      {"-0", true, std::nullopt},
      {"-1", true, std::nullopt},
      {"1.0", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"1E3", false, std::nullopt},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"18446744073709551616", true, std::nullopt},
      {"-9223372036854775809", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_TRUE(v->is_number()) << c.text;
    EXPECT_EQ(v->is_integer(), c.integer) << c.text;
    EXPECT_EQ(v->as_uint64(), c.uint) << c.text;
  }
}

TEST(StrictJson, ReadsNumbersBeyondADoubleInTheirWrittenForm) {
  const std::string digits400 = std::string(400, '9');
  struct Case {
    std::string text;
    bool integer;
    double value;
  };
  // A number too large for a double still parses, as an infinity of its sign (HUGE_VAL), and keeps
  // its integer flag; none of these fits a uint64, so read_uint64 refuses every one.
  const Case cases[] = {
      {"1e400", false, HUGE_VAL},  {"-1E+400", false, -HUGE_VAL},      {"0.5e99999", false, HUGE_VAL},
      {digits400, true, HUGE_VAL}, {"-" + digits400, true, -HUGE_VAL},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message;
    EXPECT_TRUE(v->is_number()) << c.text;
    EXPECT_EQ(v->is_integer(), c.integer) << c.text;
    EXPECT_EQ(v->as_double(), c.value) << c.text;
    EXPECT_EQ(v->as_uint64(), std::nullopt) << c.text;
    std::uint64_t out = 0;
    EXPECT_FALSE(json::read_uint64(*v, out).ok()) << c.text;
  }
  // Each big number lands in its own place, past strings that look like numbers
  // or hold escaped quotes, and the numbers around it keep their values.
  auto v = parse_strict(R"(["\"1e400", 1e400, {"k\\":[-5, 2e400, 7]}, "9e999", 3])");
  ASSERT_TRUE(v.ok()) << v.error().message;
  const auto& items = v->items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].as_string(), "\"1e400");
  EXPECT_EQ(items[1].as_double(), HUGE_VAL);
  const auto& inner = items[2].members().at(0).value.items();
  ASSERT_EQ(inner.size(), 3u);
  EXPECT_EQ(inner[0].as_double(), -5);
  EXPECT_EQ(inner[1].as_double(), HUGE_VAL);
  EXPECT_EQ(inner[2].as_uint64(), 7u);
  EXPECT_EQ(items[3].as_string(), "9e999");
  EXPECT_EQ(items[4].as_uint64(), 3u);
  // Only the number's size is forgiven, never its form or what surrounds it.
  for (const std::string bad :
       {"01e400", "1e400.5", "[1e400,]", "1e400 x", "[1e400 2]", "-1e400e1", "1.e400", "+1e400"}) {
    // Each text is malformed apart from its size: a leading zero, a fraction after the exponent, a
    // trailing comma, trailing text, a missing comma, two exponents, a dot without digits, a plus
    // sign.
    EXPECT_FALSE(parse_strict(bad).ok()) << bad;
  }
}

TEST(StrictJson, ReadsIntegerRanges) {
  struct Case {
    const char* text;
    bool ok32;
    bool ok64;
  };
  // 4294967295 is 2^32 - 1, the top of read_uint32's range. -0, 1920.0 and 1e3 fail both readers
  // because the readers check the written form and sign, not the numeric value.
  const Case cases[] = {
      {"4294967295", true, true},
      {"4294967296", false, true},
      {"18446744073709551615", false, true},
      {"18446744073709551616", false, false},
      {"-1", false, false},
      {"-0", false, false},
      {"1.5", false, false},
      {"1920.0", false, false},
      {"1e3", false, false},
      {"\"5\"", false, false},
      {"null", false, false},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    std::uint32_t a = 0;
    std::uint64_t b = 0;
    EXPECT_EQ(json::read_uint32(*v, a).ok(), c.ok32) << c.text;
    EXPECT_EQ(json::read_uint64(*v, b).ok(), c.ok64) << c.text;
  }
}

struct Pair {
  std::string name;
  std::optional<std::string> note;
};

// Index 0 is the required "name" and index 1 the optional "note"; the lambda picks the reader by
// index, so the order of FIELDS and the branches must agree.
json::Status read_pair(const JsonValue& v, Pair& p) {
  static constexpr json::Field FIELDS[] = {{"name", true}, {"note", false}};
  return json::read_record(v, FIELDS, [&](std::size_t i, const JsonValue& f) {
    return i == 0 ? json::read_string(f, p.name) : json::read_optional_string(f, p.note);
  });
}

TEST(StrictJson, ReadsRecordsInBothForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    std::optional<std::string> note;
    const char* error;
  };
  // The unknown key "x" given twice still passes, because only known keys are checked for repeats.
  // In array form the values are positional, so one or three values fail on length. Keys match
  // case-sensitively, so "Name" leaves "name" missing.
  const Case cases[] = {
      {R"({"name":"a","note":"b"})", true, "a", "b", ""},
      {R"({"note":null,"name":"a"})", true, "a", std::nullopt, ""},
      {R"({"name":"a"})", true, "a", std::nullopt, ""},
      {R"({"x":{"y":[1,{"z":2}]},"x":3,"name":"a"})", true, "a", std::nullopt, ""},
      {R"(["a",null])", true, "a", std::nullopt, ""},
      {R"(["a","b"])", true, "a", "b", ""},
      {R"({"name":"a","name":"a"})", false, "", std::nullopt, "duplicate field `name`"},
      {R"({"note":null,"note":null,"name":"a"})", false, "", std::nullopt, "duplicate field `note`"},
      {R"({"Name":"a"})", false, "", std::nullopt, "missing field `name`"},
      {R"({"name":null})", false, "", std::nullopt, "invalid type: null, expected a string"},
      {R"(["a"])", false, "", std::nullopt, "invalid length 1, expected 2 values"},
      {R"(["a",null,null])", false, "", std::nullopt, "invalid length 3, expected 2 values"},
      {R"("a")", false, "", std::nullopt, "invalid type: a string, expected an object or an array"},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    Pair p;
    auto s = read_pair(*v, p);
    ASSERT_EQ(s.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.name, c.name) << c.text;
      EXPECT_EQ(p.note, c.note) << c.text;
    } else {
      EXPECT_EQ(s.error().message, c.error) << c.text;
    }
  }
}

TEST(StrictJson, ReadsStringArrays) {
  std::vector<std::string> out;
  auto good = parse_strict(R"(["a","b"])");
  ASSERT_TRUE(good.ok());
  ASSERT_TRUE(json::read_string_array(*good, out).ok());
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
  // These fail on a null element, a number, an object and null itself; the "kept" check shows that
  // a failed read leaves the caller's vector as it was, not partly filled.
  for (const char* text : {R"(["a",null])", R"(["a",1])", R"({"a":"b"})", "null"}) {
    auto v = parse_strict(text);
    ASSERT_TRUE(v.ok());
    std::vector<std::string> keep = {"kept"};
    EXPECT_FALSE(json::read_string_array(*v, keep).ok()) << text;
    EXPECT_EQ(keep, std::vector<std::string>{"kept"}) << text;
  }
}

TEST(StrictJson, SurvivesDeepAndLongInput) {
  // A million open brackets must end in an ordinary failure from the depth limit; a string has no
  // length limit and is read whole.
  EXPECT_FALSE(parse_strict(std::string(1'000'000, '[')).ok());
  EXPECT_FALSE(parse_strict(std::string(1'000'000, '{')).ok());
  std::string long_string = "\"" + std::string(1'000'000, 'x') + "\"";
  auto v = parse_strict(long_string);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->as_string().size(), 1'000'000u);
}

TEST(StrictJson, BoundedParseKeepsNlohmannsTreeWithinTheDepthLimit) {
  auto v = parse_bounded(R"({"a":[1,-2,3.5,"x",true,null],"b":{}})");
  ASSERT_TRUE(v.ok()) << v.error().message;
  EXPECT_EQ(*v, nlohmann::json::parse(R"({"a":[1,-2,3.5,"x",true,null],"b":{}})"));
  EXPECT_TRUE(parse_bounded(nested(127)).ok());
  EXPECT_TRUE(parse_bounded("{\"k\": " + nested(126) + "}").ok());

  const std::vector<std::string> bad = {
      "",
      "\xEF\xBB\xBF{}",
      std::string("{}\0", 3),
      "{} x",
      "[1,]",
      "{/* c */}",
      "\"\xC3\"",
      nested(128),
      "{\"k\": " + nested(127) + "}",
      nested(100'000),
      std::string(1'000'000, '{'),
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(parse_bounded(text).ok()) << text.substr(0, 40);
  }
  // Exactly one level past the limit gives this exact text.
  EXPECT_EQ(parse_bounded(nested(128)).error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace orbilux
