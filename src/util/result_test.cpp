/*
 * Checks that Result carries either a value or an error, that a move-only value moves out through
 * value() on an rvalue, and that Result<void> builds from Ok and from err.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orbilux {
namespace {

Result<int, std::string> half(int n) {
  if (n % 2 != 0) return err(std::string("odd"));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto a = half(8);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 4);
  auto b = half(3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "odd");
}

TEST(Result, MovesOnlyValues) {
  Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(7);
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  Result<void, std::string> v = Ok{};
  EXPECT_TRUE(v.ok());
  Result<void, std::string> e = err("failed");
  EXPECT_EQ(e.error(), "failed");
}

}  // namespace
}  // namespace orbilux
