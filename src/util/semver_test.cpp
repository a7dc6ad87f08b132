/*
 * Table test for parse_semver. Each accepted text must parse to the expected fields and print back
 * unchanged, and each rejected one must fail. The rejects cover missing or extra parts, leading
 * zeros, empty identifiers, blanks, a leading 'v' and a number past 64 bits.
 */
#include "util/semver.h"

#include <gtest/gtest.h>

namespace orbilux {
namespace {

// The forms the program's own version and the update exchange's versions take.
TEST(SemVerParse, Table) {
  struct Case {
    const char* text;
    bool ok;
    SemVer version;
  };
  const Case cases[] = {
      {"1.0.0", true, {1, 0, 0, {}, {}}},
      {"0.10.200", true, {0, 10, 200, {}, {}}},
      {"1.2.3-beta.1", true, {1, 2, 3, {"beta", "1"}, {}}},
      {"1.2.3+build-5", true, {1, 2, 3, {}, {"build-5"}}},
      {"1.2.3-rc.1+sha.abc", true, {1, 2, 3, {"rc", "1"}, {"sha", "abc"}}},
      {"1.0.0+build.01", true, {1, 0, 0, {}, {"build", "01"}}},
      {"", false, {}},
      {"1", false, {}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.-1.0", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0+", false, {}},
      {"1.0.0-a..b", false, {}},
      {"1.0.0-a b", false, {}},
      {"1.0.0-01", false, {}},
      {" 1.0.0", false, {}},
      {"v1.0.0", false, {}},
      {"99999999999999999999.0.0", false, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_semver(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    if (parsed.ok() && c.ok) {
      EXPECT_EQ(*parsed, c.version) << c.text;
      // The text must come back byte for byte, build metadata "01" included, since to_string
      // writes identifiers as parsed.
      EXPECT_EQ(parsed->to_string(), c.text);
    }
  }
}

}  // namespace
}  // namespace orbilux
