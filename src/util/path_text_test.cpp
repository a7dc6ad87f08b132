#include "util/path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orbilux {
namespace {

// One reading of a path's bytes for every form: the stored text (strict), the
// shown text and the UTF-16 a Windows call gets agree on each path.
TEST(PathText, EveryFormReadsThePathAlike) {
  struct Case {
    std::string bytes;
    std::optional<std::string> stored;
    std::string shown;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"/tmp/a.jpg", "/tmp/a.jpg", "/tmp/a.jpg", u"/tmp/a.jpg"},
      {"/tmp/caf\xC3\xA9", "/tmp/caf\xC3\xA9", "/tmp/caf\xC3\xA9", u"/tmp/caf\u00E9"},
      {"/\xF0\x9F\x8C\x8C", "/\xF0\x9F\x8C\x8C", "/\xF0\x9F\x8C\x8C", u"/\U0001F30C"},
      {"/a\xFF"
       "b",
       std::nullopt,
       "/a\xEF\xBF\xBD"
       "b",
       u"/a\uFFFDb"},
      // A cut sequence is one replacement, as the shown text has it.
      {"/a\xE2\x82"
       "b",
       std::nullopt,
       "/a\xEF\xBF\xBD"
       "b",
       u"/a\uFFFDb"},
      {"/\xED\xA0\x80", std::nullopt, "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", u"/\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path p(c.bytes);
    EXPECT_EQ(path_utf8_text(p), c.stored) << c.bytes;
    EXPECT_EQ(path_display_text(p), c.shown) << c.bytes;
    EXPECT_EQ(path_to_utf16(p), c.utf16) << c.bytes;
    EXPECT_EQ(utf16_to_utf8_lossy(c.utf16), c.shown) << c.bytes;
    if (c.stored) {
      EXPECT_EQ(path_from_utf8(*c.stored), p) << c.bytes;
    }
  }
}

TEST(PathText, UnpairedSurrogatesBecomeReplacements) {
  const std::u16string lone_high = {u'a', char16_t(0xD83C), u'b'};
  const std::u16string lone_low_at_end = {u'a', char16_t(0xDF0C)};
  const std::u16string reversed_pair = {char16_t(0xDF0C), char16_t(0xD83C)};
  EXPECT_EQ(utf16_to_utf8_lossy(lone_high),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf16_to_utf8_lossy(lone_low_at_end), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8_lossy(reversed_pair), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orbilux
