#include "image/resampler.h"

#include <gtest/gtest.h>

#include "image/test_images.h"

namespace orbilux {
namespace {

using cache_test::Bytes;

TEST(TriangleResampler, WeightsWidenWhenShrinking) {
  // 4 → 2 pixels: each output pixel spans a window of radius 2 source pixels
  // with weights 0.75, 0.75, 0.25 (normalised).
  TriangleResampler r({4, 1}, {2, 1}, 1);
  const std::uint8_t row[] = {10, 20, 30, 40};
  r.push_row(row);
  ASSERT_TRUE(r.complete());
  EXPECT_EQ(r.finish(), (Bytes{17, 33}));

  // Vertically the same: a column of 10, 20, 30, 40.
  TriangleResampler v({1, 4}, {1, 2}, 1);
  for (std::uint8_t x : row) v.push_row(&x);
  EXPECT_EQ(v.finish(), (Bytes{17, 33}));
}

TEST(TriangleResampler, FlatStaysFlatAndIdentityIsExact) {
  const Bytes flat(std::size_t(301) * 3, 77);
  TriangleResampler r({301, 207}, {40, 23}, 3);
  for (int y = 0; y < 207; ++y) r.push_row(flat.data());
  for (auto v : r.finish()) ASSERT_EQ(v, 77);

  const Bytes px = cache_test::photo_like_pixels(31, 17, 3);
  TriangleResampler same({31, 17}, {31, 17}, 3);
  for (int y = 0; y < 17; ++y) same.push_row(px.data() + y * 31 * 3);
  EXPECT_EQ(same.finish(), px);

  TriangleResampler half({31, 17}, {15, 8}, 3);
  half.push_row(px.data());
  EXPECT_FALSE(half.complete());
}

TEST(TriangleResampler, CoverKeepsProportionsAndCropsTheCentre) {
  // Columns 0, 100, 200, 250: covering 2×2 keeps the middle two.
  const std::uint8_t ramp[] = {0, 100, 200, 250};
  TriangleResampler wide({4, 2}, {2, 2}, 1, cover_window({4, 2}, {2, 2}));
  for (int y = 0; y < 2; ++y) wide.push_row(ramp);
  EXPECT_EQ(wide.finish(), (Bytes{100, 200, 100, 200}));

  TriangleResampler tall({1, 4}, {2, 2}, 1, cover_window({1, 4}, {2, 2}));
  for (const std::uint8_t& v : ramp) tall.push_row(&v);
  ASSERT_TRUE(tall.complete());
  // Scaled up twice: the window is the middle source pixel and a half on each side.
  EXPECT_EQ(tall.finish(), (Bytes{125, 125, 175, 175}));

  // Shrinking a flat image to cover a box of another shape keeps its colour
  // exactly, at every edge.
  const Bytes flat(std::size_t(301) * 3, 77);
  TriangleResampler small({301, 97}, {64, 48}, 3, cover_window({301, 97}, {64, 48}));
  for (int y = 0; y < 97; ++y) small.push_row(flat.data());
  const Bytes out = small.finish();
  ASSERT_EQ(out.size(), std::size_t(64) * 48 * 3);
  for (auto v : out) ASSERT_EQ(v, 77);
}

TEST(TriangleResampler, CoverWindowIsCentredWithTheBoxShape) {
  struct Case {
    ImageSize src, dst;
    SourceWindow want;
  };
  const Case cases[] = {
      {{4, 2}, {2, 2}, {1, 0, 2, 2}},
      {{1920, 1080}, {1080, 1080}, {420, 0, 1080, 1080}},
      {{1000, 1000}, {1600, 900}, {0, 218.75, 1000, 562.5}},
      {{1600, 900}, {1600, 900}, {0, 0, 1600, 900}},
  };
  for (const Case& c : cases) {
    const SourceWindow w = cover_window(c.src, c.dst);
    EXPECT_DOUBLE_EQ(w.x, c.want.x);
    EXPECT_DOUBLE_EQ(w.y, c.want.y);
    EXPECT_DOUBLE_EQ(w.width, c.want.width);
    EXPECT_DOUBLE_EQ(w.height, c.want.height);
  }
}

}  // namespace
}  // namespace orbilux
