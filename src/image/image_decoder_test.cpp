// The decoders' work is bounded by the data present, and a JPEG decode stops
// when asked to.
#include "image/image_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "image/test_images.h"

namespace orbilux {
namespace {

using cache_test::Bytes;

class CountRows final : public RowSink {
 public:
  explicit CountRows(std::atomic<bool>* stop = nullptr, std::uint32_t stop_after = 0)
      : stop_(stop), stop_after_(stop_after) {}
  ImageSize wanted_size(ImageSize full) override { return full; }
  void begin(std::uint32_t, std::uint32_t h, int) override { height = h; }
  void row(const std::uint8_t*) override {
    if (++rows == stop_after_ && stop_ != nullptr) stop_->store(true);
  }
  std::uint32_t height = 0;
  std::uint32_t rows = 0;

 private:
  std::atomic<bool>* stop_;
  std::uint32_t stop_after_;
};

// The frame header's size fields rewritten (SOF0 or SOF2).
Bytes with_jpeg_size(Bytes jpeg, std::uint16_t w, std::uint16_t h) {
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = std::uint8_t(h >> 8), jpeg[i + 6] = std::uint8_t(h), jpeg[i + 7] = std::uint8_t(w >> 8),
               jpeg[i + 8] = std::uint8_t(w);
      break;
    }
  }
  return jpeg;
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The IHDR chunk's size rewritten, its CRC made right again.
Bytes with_png_size(Bytes png, std::uint32_t w, std::uint32_t h) {
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) png[at + k] = std::uint8_t(v >> (24 - 8 * k));
  };
  put32(16, w);  // 8 signature, 4 length, 4 "IHDR"
  put32(20, h);
  put32(29, crc32(&png[12], 17));
  return png;
}

Result<void, ImageDecodeError> decode_png_bytes(const Bytes& png, RowSink& sink) {
  FilePtr f(::fmemopen(const_cast<std::uint8_t*>(png.data()), png.size(), "rb"));
  return decode_png(f.get(), sink);
}

TEST(ImageDecoder, SmallFileAnnouncingALargeFrameIsRefusedUnread) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const Bytes small = cache_test::make_jpeg(64, 64, 80, progressive);
    // 4000×4000 (48 MB of pixels, under the limit) needs 62,500 blocks of
    // each chroma component at least: over a bit each, more than the file has.
    CountRows sink;
    auto r = decode_jpeg(with_jpeg_size(small, 4000, 4000), sink);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("cannot hold a 4000×4000 image"), std::string::npos)
        << r.error().message;
    EXPECT_EQ(sink.height, 0u);
  }
  // A file long enough for its frame but cut short still fails in the decode.
  const Bytes flat = cache_test::make_jpeg(256, 256, 50);
  CountRows cut_sink;
  EXPECT_FALSE(decode_jpeg(std::span(flat.data(), flat.size() - 40), cut_sink).ok());

  const Bytes png = cache_test::make_png(64, 64, 3);
  CountRows png_sink;
  auto p = decode_png_bytes(with_png_size(png, 9000, 9000), png_sink);
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().message.find("cannot hold a 9000×9000 image"), std::string::npos) << p.error().message;
  EXPECT_EQ(png_sink.height, 0u);
  // The rewriting itself leaves a readable file: the true size still decodes.
  CountRows same;
  EXPECT_TRUE(decode_png_bytes(with_png_size(png, 64, 64), same).ok());
  EXPECT_EQ(same.rows, 64u);
}

TEST(ImageDecoder, FileAboveTheCapIsRefusedUnread) {
  const cache_test::ScratchDir dir;
  struct Case {
    const char* what;
    Bytes image;
  };
  const Case cases[] = {{"jpeg", cache_test::make_jpeg(64, 64, 80)}, {"webp", cache_test::make_webp(64, 64)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir.path() / c.what;
    cache_test::write_file(file, c.image);
    CountRows whole;
    ASSERT_TRUE(decode_image_file(file, whole).ok());
    EXPECT_EQ(whole.rows, 64u);
    // Zeros after the picture (a sparse file) up to one byte past the cap.
    std::filesystem::resize_file(file, MAX_IMAGE_FILE_BYTES + 1);
    CountRows sink;
    auto r = decode_image_file(file, sink);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "the file is larger than 104857600 bytes");
    EXPECT_EQ(sink.height, 0u);
  }
}

TEST(ImageDecoder, JpegDecodeStopsWhenAsked) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const Bytes jpeg = cache_test::make_jpeg(320, 240, 80, progressive);
    std::atomic<bool> stop{false};
    CountRows whole(&stop);
    ASSERT_TRUE(decode_jpeg(jpeg, whole, &stop).ok());
    EXPECT_EQ(whole.rows, 240u);

    CountRows part(&stop, 10);
    auto r = decode_jpeg(jpeg, part, &stop);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "JPEG: decoding was stopped");
    EXPECT_EQ(part.rows, 10u);

    // Stopped before it starts: not a row.
    CountRows none(&stop);
    EXPECT_FALSE(decode_jpeg(jpeg, none, &stop).ok());
    EXPECT_EQ(none.rows, 0u);
  }
}

}  // namespace
}  // namespace orbilux
