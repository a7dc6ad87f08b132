/*
 * Tests the page text functions against tables of inputs and expected outputs: entity order, tag
 * and white-space handling, field keys at word starts, and number limits. Further tests pin down
 * the PagePattern dialect and literal escaping that these functions build on, and the UTF-8 repair
 * and trimming helpers. The last test compares decode_html_entities with reference_decode, a slow
 * replace-all version, on twenty thousand generated strings. Any change to the decoder must
 * therefore keep the result of running each entity step separately, in order.
 */
#include "hubble/page_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/utf8.h"

namespace orbilux {
namespace {

TEST(PageText, DecodesEntities) {
  struct Case {
    std::string in, out;
  };
  // The cases follow the fixed step order. "&amp;ndash;" becomes "&ndash;" at the &amp; step, and
  // the later &ndash; step finishes it. "&amp;quot;" stays "&quot;" because its step has already
  // run. A numeric reference must be ASCII decimal, end in a semicolon and name a scalar value, so
  // surrogates and values of 0x110000 or more stay as written.
  const std::vector<Case> cases = {
      {"it&#39;s", "it's"},
      {"it&#x27;s", "it's"},
      {"it&apos;s", "it's"},
      {"&quot;M51&quot;", "\"M51\""},
      {"a &amp; b", "a & b"},
      {"1&ndash;2&mdash;3", "1\u20132\u20143"},
      {"&lsquo;x&rsquo; &ldquo;y&rdquo;", "\u2018x\u2019 \u201Cy\u201D"},
      {"&amp;ndash;", "\u2013"},  // an entity after &amp; in the order decodes fully
      {"&amp;#39;", "'"},         // so does a numeric one
      {"&amp;quot;", "&quot;"},   // earlier steps stay one level encoded
      {"&amp;amp;", "&amp;"},
      {"&#x41;", "&#x41;"},  // hexadecimal other than &#x27;
      {"&#65;&#00065;", "AA"},
      {"&#55296;", "&#55296;"},  // surrogate
      {"&#4294967296;", "&#4294967296;"},
      {"&#1114112;", "&#1114112;"},
      {"&#1114111;", "\U0010FFFF"},
      {"&#0;", std::string("\0", 1)},
      {"&#\u0665\u0665;", "&#\u0665\u0665;"},  // Arabic-Indic digits match \d but are not read
      {"&nbsp;&lt;b&gt;&copy;", "&nbsp;&lt;b&gt;&copy;"},
      {"&#65", "&#65"},
      {"no entities here", "no entities here"},
      {"", ""},
      {"\xFF&amp;", "\xEF\xBF\xBD&"},  // invalid UTF-8 is repaired, not trusted
  };
  // Streaming the input into the message shows which case failed, since EXPECT lets the loop run
  // all of them.
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

TEST(PageText, CleansHtmlFragments) {
  struct Case {
    std::string in, out;
  };
  // Only the listed block tags become a space; inline tags such as b, span and a vanish, so the
  // words around them join. A "<" that starts no complete tag stays as text. &nbsp; is not a
  // decoded name and stays, while &#160; decodes to a no-break space that collapses as
  // White_Space.
  const std::vector<Case> cases = {
      {"  \n Observation \r\n\t", "Observation"},
      {"one<br>two", "one two"},
      {"one<br/>two", "one two"},
      {"one<b>two</b>three", "onetwothree"},
      {"one<span class=\"x\">two</span>", "onetwo"},
      {"one<a href=\"/x\">two</a>", "onetwo"},
      {"one<DIV class='x'>two</DIV>three", "one two three"},
      {"one</TD><Th>two", "one two"},
      {"one&nbsp;two", "one&nbsp;two"},
      {"one&#160;two", "one two"},
      {"one\u2003\u3000two\u0085", "one two"},
      {"one\u180Etwo", "one\u180Etwo"},  // not White_Space
      {"<p> </p>\n<br> <div></div>", ""},
      {"a &lt;b&gt; c", "a &lt;b&gt; c"},
      {"a < b", "a < b"},
      {"<>x", "<>x"},
      {"x <unclosed", "x <unclosed"},
      {"NASA, ESA &amp; <i>J. Doe</i>", "NASA, ESA & J. Doe"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_html_text(c.in), c.out) << c.in;
}

TEST(PageText, ExtractsStringFields) {
  struct Case {
    std::string object, key;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"{id: 'heic0506a', title: 'x'}", "id", "heic0506a"},
      {"{id:'a'}", "id", "a"},
      {"{id  :\n 'a'}", "id", "a"},
      {"{id\u00A0:\u00A0'a'}", "id", "a"},      // no-break space is whitespace
      {"{id\u180E: 'a'}", "id", std::nullopt},  // U+180E is not
      {"{id: \"a\"}", "id", std::nullopt},
      {"{potw_id: 'a'}", "id", std::nullopt},
      {"{potw_id: 'a', id: 'b'}", "id", "b"},
      {"{\u00E9id: 'a'}", "id", std::nullopt},  // a letter before the key
      {"{\u0301id: 'a'}", "id", std::nullopt},  // a combining mark is a word character
      {"{\u203Fid: 'a'}", "id", std::nullopt},  // so is connector punctuation
      {"{-id: 'a'}", "id", "a"},
      {"{title: 'it\\'s'}", "title", "it's"},
      {"{title: 'a\\\\b'}", "title", "a\\b"},
      {"{title: 'a\\nb'}", "title", "a\\nb"},
      {"{title: 'a\nb'}", "title", "a\nb"},
      {"{title: 'a\\\nb'}", "title", std::nullopt},  // backslash before a line feed
      {"{title: ''}", "title", ""},
      {"{title: 'a'}", "id", std::nullopt},
      {"{title: 'unterminated}", "title", std::nullopt},
      {"{a.b: 'x'}", "a.b", "x"},  // the key matches literally
      {"{aXb: 'x'}", "a.b", std::nullopt},
      {"{id: 'first', id: 'second'}", "id", "first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_string_field(c.object, c.key), c.value) << c.object << " / " << c.key;
  }
}

// Long values and thousands of escaped quotes must still give the full value, and a value that
// never closes must give nothing.
TEST(PageText, ExtractsLongAndHostileValues) {
  const std::string value(5000, 'v');
  EXPECT_EQ(extract_string_field("{title: '" + value + "'}", "title"), value);
  std::string escaped;
  for (int i = 0; i < 3000; ++i) escaped += "\\'";
  EXPECT_EQ(extract_string_field("{title: '" + escaped + "'}", "title"), std::string(3000, '\''));
  EXPECT_EQ(extract_string_field("{title: '" + value, "title"), std::nullopt);
}

TEST(PageText, ExtractsNumberFields) {
  struct Case {
    std::string object, key;
    std::optional<std::uint32_t> value;
  };
  // Leading zeros are read as decimal and text after the digits is ignored. 4294967295 is the
  // largest value accepted; one more, or a longer run of digits, gives nothing rather than a
  // wrapped number. "max-width" matches "width" because a hyphen is not a word character.
  const std::vector<Case> cases = {
      {"{width: 2000}", "width", 2000u},
      {"{width:2000px}", "width", 2000u},
      {"{width : \n 7}", "width", 7u},
      {"{width: 007}", "width", 7u},
      {"{width: '2000'}", "width", std::nullopt},
      {"{width: -5}", "width", std::nullopt},
      {"{width: 4294967295}", "width", 4294967295u},
      {"{width: 4294967296}", "width", std::nullopt},
      {"{width: 99999999999999999999999}", "width", std::nullopt},
      {"{width: \u0662\u0660\u0660\u0660}", "width", std::nullopt},  // Arabic-Indic digits
      {"{maxwidth: 5}", "width", std::nullopt},
      {"{max_width: 5}", "width", std::nullopt},
      {"{max-width: 5}", "width", 5u},
      {"{height: 5}", "width", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_number_field(c.object, c.key), c.value) << c.object;
  }
}

// A default string_view has a null data pointer and must be read as empty text. (x*) matches the
// empty string at position 0, so collecting it gives one empty capture, not an empty set.
TEST(PageText, TakesEmptyViews) {
  EXPECT_EQ(decode_html_entities(std::string_view()), "");
  EXPECT_EQ(clean_html_text(std::string_view()), "");
  EXPECT_EQ(extract_string_field(std::string_view(), "id"), std::nullopt);
  EXPECT_EQ(extract_number_field(std::string_view(), "width"), std::nullopt);
  auto x = PagePattern::compile("(x)");
  ASSERT_TRUE(x);
  EXPECT_EQ(collect_capture_group(*x, std::string_view()), std::set<std::string>{});
  auto any = PagePattern::compile("(x*)");
  ASSERT_TRUE(any);
  EXPECT_EQ(collect_capture_group(*any, std::string_view()), std::set<std::string>{""});
}

TEST(PageText, CollectsCaptureGroups) {
  auto pattern = PagePattern::compile(R"(/images/([a-z]+)/x\.jpg)");
  ASSERT_TRUE(pattern);
  // The result is a set, so the repeated "large" appears once; the pattern is case-sensitive, so
  // "LARGE" is not collected.
  EXPECT_EQ(collect_capture_group(*pattern,
                                  "/images/large/x.jpg /images/large/x.jpg "
                                  "/images/small/x.jpg /images/LARGE/x.jpg"),
            (std::set<std::string>{"large", "small"}));
  EXPECT_TRUE(collect_capture_group(*pattern, "nothing").empty());
}

TEST(PagePattern, FollowsTheDialect) {
  struct Case {
    const char* pattern;
    std::string subject;
    bool found;
    std::string group;  // group 1, or the whole match when the pattern has none
  };
  // \b and \s follow Unicode here: a combining mark continues a word, superscript two is no word
  // character, and a no-break space matches \s. The dot skips line feeds unless (?s) is set.
  const std::vector<Case> cases = {
      {R"(\b(\d{4})\b)", "in 2023.", true, "2023"},
      {R"(\b(\d{4})\b)", "x2023", false, ""},
      {R"(\b(\d{4})\b)", "2023\u0301", false, ""},     // a mark continues the word
      {R"(\b(\d{4})\b)", "\u00B22023", true, "2023"},  // superscript two is no word character
      {R"((?i)\bkeck\b)", "W. M. KECK Observatory", true, "KECK"},
      {R"((?i)\bwebb\b)", "webbing", false, ""},
      {R"(a.b)", "a\nb", false, ""},
      {R"((?s)a.b)", "a\nb", true, "a\nb"},
      {R"(<(.*?)>)", "<x><y>", true, "x"},
      {R"(a[\s]b)", "a\u00A0b", true, "a\u00A0b"},
      {R"(^ab)", "xab", false, ""},
      {R"(\\b)", "\\b", true, "\\b"},
  };
  for (const auto& c : cases) {
    auto p = PagePattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    PageMatch m;
    const bool found = p->search(c.subject, 0, m);
    EXPECT_EQ(found, c.found) << c.pattern << " on " << c.subject;
    if (found && c.found) {
      // group_set[1] tells whether group 1 took part in the match; patterns with no group compare
      // the whole match instead.
      const std::string_view got = m.group_set[1] ? m.group(c.subject, 1) : m.group(c.subject, 0);
      EXPECT_EQ(got, c.group) << c.pattern;
    }
  }
  EXPECT_EQ(PagePattern::compile("(unclosed"), nullptr);
}

TEST(PagePattern, EscapesDataPieces) {
  const std::vector<std::string> pieces = {"a.b",       "x*y+z?", "(g)[c]{3}", "$^|\\", "e\xC3\xA9 \t\x01",
                                           "eso 2.2-m", "mpg/eso"};
  // The leading ^ and the trailing "!" make the match succeed only when the escaped text matches
  // the whole piece literally; the end offset piece.size() + 1 confirms this.
  for (const auto& piece : pieces) {
    std::string anchored = "^";
    anchored.append(escape_pattern_literal(piece)).push_back('!');
    auto p = PagePattern::compile(anchored);
    ASSERT_TRUE(p) << piece;
    PageMatch m;
    EXPECT_TRUE(p->search(piece + "!", 0, m)) << piece;
    EXPECT_EQ(m.end, piece.size() + 1) << piece;
  }
}

TEST(Utf8, RepairsInvalidBytes) {
  struct Case {
    std::string in, out;
  };
  // Replacement is per maximal subpart. A cut three-byte sequence gives one U+FFFD. An encoded
  // surrogate, an overlong form and a sequence above U+10FFFF give one per byte, since no valid
  // sequence begins with their first two bytes.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // one U+FFFD for the maximal subpart
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
    EXPECT_TRUE(is_well_formed_utf8(to_valid_utf8(c.in)));
  }
  // Unicode White_Space is removed at both ends, including ideographic space, no-break space and
  // line separator; the inner space stays.
  EXPECT_EQ(trim_white_space("\u3000 a b\u00A0\n"), "a b");
  EXPECT_EQ(trim_white_space(" \u2028 "), "");
}

}  // namespace
}  // namespace orbilux

namespace orbilux {
namespace {

// The named-entity steps done the plain way: one replace-all per entity, in order.
std::string reference_decode(std::string s) {
  const std::pair<std::string, std::string> steps[] = {
      {"&#39;", "'"},        {"&#x27;", "'"},       {"&apos;", "'"},       {"&quot;", "\""},
      {"&amp;", "&"},        {"&ndash;", "\u2013"}, {"&mdash;", "\u2014"}, {"&lsquo;", "\u2018"},
      {"&rsquo;", "\u2019"}, {"&ldquo;", "\u201C"}, {"&rdquo;", "\u201D"},
  };
  // Each replace-all resumes after the inserted text, so a step never rescans its own output;
  // later steps do see it.
  for (const auto& [from, to] : steps) {
    std::string out;
    std::size_t last = 0, pos;
    while ((pos = s.find(from, last)) != std::string::npos) {
      out += s.substr(last, pos - last) + to;
      last = pos + from.size();
    }
    s = out + s.substr(last);
  }
  std::string out;
  // A numeric reference here is "&#", one to ten ASCII digits, then the next semicolon. Ten digits
  // keep stoull in range, and the value must be at most 0x10FFFF and outside 0xD800 to 0xDFFF. Any
  // other byte is copied as it is.
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t end = s.find(';', i);
    if (s.compare(i, 2, "&#") == 0 && end != std::string::npos && end > i + 2 &&
        s.find_first_not_of("0123456789", i + 2) == end && end - i - 2 <= 10 &&
        std::stoull(s.substr(i + 2, end - i - 2)) <= 0x10FFFF &&
        (std::stoull(s.substr(i + 2, end - i - 2)) < 0xD800 ||
         std::stoull(s.substr(i + 2, end - i - 2)) > 0xDFFF)) {
      append_utf8(out, static_cast<char32_t>(std::stoull(s.substr(i + 2, end - i - 2))));
      i = end + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

TEST(PageText, DecodesLikeTheStepByStepReplacement) {
  // The pieces combine into nested, partial and numeric references, for example "&" + "amp;" +
  // "ndash;" or "&#" + "65;".
  const char* pieces[] = {"&",      "amp;",   "#39;",   "#x27;",  "apos;",  "quot;", "ndash;",
                          "mdash;", "lsquo;", "rsquo;", "ldquo;", "rdquo;", "&amp;", "&#",
                          "65;",    "0",      "x",      ";",      " "};
  // A fixed seed makes every run build the same strings, so a failure repeats. Each pick takes a
  // linear congruential step and uses the high bits; each string has one to nine pieces.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = 1 + round % 9;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    ASSERT_EQ(decode_html_entities(text), reference_decode(text)) << text;
  }
}

}  // namespace
}  // namespace orbilux
