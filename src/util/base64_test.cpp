/*
 * Checks both base64_encode overloads against known texts, checks that each text decodes back to
 * its bytes, and checks the exact error text for each way decoding refuses input.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

namespace orbilux {
namespace {

TEST(Base64, EncodesAndDecodesBack) {
  // The cases include empty input, both padding lengths and bytes above 0x7F, whose sign must not
  // leak into the encoded value.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
              text);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(back.value(), bytes) << text;
  }
}

TEST(Base64, DecodingRefusesWhatIsNotStrictBase64) {
  // Each error names the refused byte as a decimal number with its offset; the last case has
  // nonzero spare bits in its final symbol.
  const std::pair<std::string, std::string> cases[] = {
      {"RWQ*", "Invalid symbol 42, offset 3."},         {"dW50cn?z", "Invalid symbol 63, offset 6."},
      {"Zm9 v", "Invalid symbol 32, offset 3."},        {"Zm9", "Invalid input length."},
      {"Zg=a", "Invalid padding symbol 61, offset 2."}, {"Zh==", "Invalid last symbol 104, offset 1."},
  };
  for (const auto& [text, error] : cases) {
    auto r = base64_decode(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

}  // namespace
}  // namespace orbilux
