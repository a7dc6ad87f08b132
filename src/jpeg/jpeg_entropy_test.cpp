#include "jpeg/jpeg_entropy.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbilux {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NextJpegMarker, PassesOverStuffingAndRestartMarkers) {
  struct Case {
    Bytes data;
    std::size_t start;
    std::size_t expected;
  } cases[] = {
      {{0x12, 0xFF, 0xD9}, 0, 1},
      {{0x12, 0xFF, 0x00, 0xFF, 0xD3, 0x34, 0xFF, 0xFF, 0xFF, 0xC4}, 0, 6},  // first 0xFF of the run
      {{0xFF, 0xFF, 0x00, 0x55}, 0, 4},                                      // only stuffing: the end
      {{0xFF, 0xD9, 0x00, 0xFF, 0xDA}, 1, 3},                                // from the start given
      {{0x00, 0xFF, 0xFF}, 0, 3},                                            // a run reaching the end
      {{0xFF, 0xD7, 0xFF, 0xD8}, 0, 2},                                      // RST7 passed, SOI is a marker
      {{}, 0, 0},
      {{0xFF, 0xD9}, 2, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(next_jpeg_marker(c.data, c.start), c.expected);
}

TEST(JpegBitReader, ReadsStuffedBytesAndStopsAtAMarker) {
  // Data bytes 0xFF (FF 00), 0xFF (FF FF 00), 0x12, then RST0 ends the bits.
  const Bytes d = {0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x12, 0xFF, 0xD0, 0x34};
  JpegBitReader r(d, 0);
  ASSERT_TRUE(skip_bits(r, 12));
  EXPECT_EQ(r.position(), 5u);  // a byte-at-a-time reader has loaded the two 0xFF bytes
  ASSERT_TRUE(skip_bits(r, 4));
  EXPECT_EQ(r.position(), 5u);
  ASSERT_TRUE(skip_bits(r, 7));
  EXPECT_EQ(r.position(), 6u);
  ASSERT_TRUE(skip_bits(r, 1));
  EXPECT_FALSE(skip_bits(r, 1));
}

TEST(HuffmanTable, DecodesCanonicalCodesFirstMatchFirst) {
  // Lengths: two codes of 1 bit fill the space; the code of 2 bits (value 4) is never read.
  const std::uint8_t counts[16] = {2, 1};
  const std::uint8_t values[3] = {0xA0, 0xA1, 0xA2};
  HuffmanTable t;
  set_huffman_table(t, counts, values, 3);
  EXPECT_EQ(t.maxcode[1], 1);
  EXPECT_EQ(t.maxcode[2], 4);
  EXPECT_EQ(t.maxcode[3], -1);
  const Bytes d = {0x5A};  // 0101 1010
  JpegBitReader r(d, 0);
  std::vector<int> got;
  for (int s; (s = decode_huffman_symbol(r, t)) >= 0;) got.push_back(s);
  EXPECT_EQ(got, (std::vector<int>{0xA0, 0xA1, 0xA0, 0xA1, 0xA1, 0xA0, 0xA1, 0xA0}));

  // A 16-bit code, and no match within 16 bits.
  const std::uint8_t long_counts[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::uint8_t long_values[1] = {0x07};
  set_huffman_table(t, long_counts, long_values, 1);
  const Bytes zeros = {0x00, 0x00, 0x00, 0x01};
  JpegBitReader z(zeros, 0);
  EXPECT_EQ(decode_huffman_symbol(z, t), 0x07);
  EXPECT_EQ(decode_huffman_symbol(z, t), -1);
}

}  // namespace
}  // namespace orbilux
