// The local archive's content: pictures that differ by seed, since the
// program skips a picture whose bytes it has had among its recent ones.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_content.h"

namespace orbilux::testing {
namespace {

// Past 256 seeds, where the blue ramp alone comes round again.
TEST(TestContent, EverySeedGivesAPictureOfItsOwn) {
  std::set<std::string> seen;
  for (std::uint32_t seed = 1; seed <= 600; ++seed) {
    EXPECT_TRUE(seen.insert(make_test_jpeg(64, 48, seed, 50)).second) << "seed " << seed;
  }
}

}  // namespace
}  // namespace orbilux::testing
