/*
 * Checks both text forms against each other and a known byte pattern, and that generated ids carry
 * the version and variant bits.
 */
#include "util/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orbilux {
namespace {

TEST(UuidV4, TextFormsAndVersionBits) {
  const std::regex hyphenated("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const Uuid u = uuid_v4();
    const std::string h = u.hyphenated();
    EXPECT_TRUE(std::regex_match(h, hyphenated)) << h;
    std::string without = h;
    std::erase(without, '-');
    EXPECT_EQ(u.simple(), without);
    seen.insert(h);
  }
  // All 200 must differ; with 122 random bits a repeat points at the random source.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidV4, KnownBytes) {
  Uuid u;
  // i * 17 gives bytes 0x00, 0x11, ... 0xFF, so each hex pair repeats one digit.
  for (int i = 0; i < 16; ++i) u.bytes[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(u.hyphenated(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(u.simple(), "00112233445566778899aabbccddeeff");
}

}  // namespace
}  // namespace orbilux
