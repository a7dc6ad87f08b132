/*
 * Tests the preview path: preview_size against worked sizes, preview_data_url on grey-with-alpha
 * and on inconsistent input, and encode_jpeg byte for byte against TurboJPEG's one-call encoder
 * and on input it must refuse. Also tests the JPEG decoder's scale choice and its refusals, and
 * preview_for_file on images, missing files and special files. Collect is a RowSink that records
 * what the decoder hands it.
 */
#include "cache/preview.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "image/test_images.h"
#include "image/turbojpeg_handles.h"

namespace orbilux {
namespace {

using cache_test::Bytes;

TEST(PreviewSize, FitsInsideTheBox) {
  struct Case {
    ImageSize in, out;
  };
  // For 1920×1080 the ratio is min(840/1920, 520/1080) = 0.4375, so the height is 472.5 and rounds
  // to 473. For 100000×1 the height rounds to 0 and is raised to 1. 100×50 is enlarged by 8.4.
  const Case cases[] = {
      {{1920, 1080}, {840, 473}}, {{6000, 4000}, {780, 520}}, {{840, 520}, {840, 520}},
      {{3840, 2160}, {840, 473}}, {{100, 50}, {840, 420}},    {{100000, 1}, {840, 1}},
      {{2808, 1080}, {840, 323}}, {{1980, 1800}, {572, 520}},
  };
  for (const auto& c : cases) {
    const ImageSize s = preview_size(c.in);
    EXPECT_EQ(s.width, c.out.width) << c.in.width << "x" << c.in.height;
    EXPECT_EQ(s.height, c.out.height) << c.in.width << "x" << c.in.height;
  }
}

TEST(PreviewDataUrl, GreyWithAlphaBecomesGreyJpeg) {
  // Two channels become one grey channel, and 1000×500 is resampled to 840×420.
  DecodedImage img{1000, 500, 2, Bytes(std::size_t(1000) * 500 * 2, 128)};
  auto url = preview_data_url(img);
  ASSERT_TRUE(url);
  ASSERT_EQ(url->rfind("data:image/jpeg;base64,", 0), 0u);
  // Header of the base64 payload: "/9j/" is FF D8 FF.
  EXPECT_EQ(url->substr(23, 4), "/9j/");

  DecodedImage broken{10, 10, 3, Bytes(5)};
  EXPECT_FALSE(preview_data_url(broken));
}

class Collect final : public RowSink {
 public:
  ImageSize wanted{1, 1};
  // A fixed answer steers the decoder's choice of scale.
  ImageSize wanted_size(ImageSize) override { return wanted; }
  void begin(std::uint32_t w, std::uint32_t h, int ch) override { size = {w, h}, channels = ch; }
  void row(const std::uint8_t*) override { ++rows; }
  ImageSize size;
  int channels = 0;
  std::uint32_t rows = 0;
};

// What TurboJPEG's one-call encoder, which made the previews before, makes of the same pixels.
Bytes turbojpeg_encode(const Bytes& pixels, ImageSize size, int channels, int quality) {
  const TurboJpegPtr t(tjInitCompress());
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool grey = channels == 1;
  // A pitch of 0 means rows packed with no padding; grey input uses grey subsampling and RGB uses
  // 4:2:0.
  const int rc =
      tjCompress2(t.get(), pixels.data(), int(size.width), 0, int(size.height), grey ? TJPF_GRAY : TJPF_RGB,
                  &out, &out_size, grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  // The buffer is taken over before rc is checked, so it is freed even when the encode failed.
  const TurboJpegBuffer owned(out);
  if (rc != 0) return {};
  return Bytes(out, out + out_size);
}

TEST(EncodeJpeg, SameFileAsTurboJpegWithGreyKeptGrey) {
  struct Case {
    ImageSize size;
    int channels;
    int quality;
  };
  const Case cases[] = {
      {{840, 473}, 3, PREVIEW_JPEG_QUALITY},
      {{572, 520}, 1, PREVIEW_JPEG_QUALITY},
      {{13, 7}, 3, PREVIEW_JPEG_QUALITY},
      {{1, 1}, 1, PREVIEW_JPEG_QUALITY},
      {{840, 520}, 3, 96},  // TurboJPEG's accurate DCT from here up
      {{300, 200}, 3, 95},
      {{300, 200}, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.size.width << "x" << c.size.height << "x" << c.channels << " q" << c.quality);
    const Bytes pixels = cache_test::photo_like_pixels(c.size.width, c.size.height, c.channels);
    const auto jpeg = encode_jpeg(pixels, c.size, c.channels, c.quality);
    ASSERT_TRUE(jpeg);
    // Byte-for-byte equality checks that the encoder settings match, not only that the output is a
    // valid JPEG.
    EXPECT_EQ(*jpeg, turbojpeg_encode(pixels, c.size, c.channels, c.quality));
    Collect sink;
    // Wanting the full size keeps the decoder from scaling down, so the round trip should give
    // back the encoded size, the channel count and every row.
    sink.wanted = c.size;
    ASSERT_TRUE(decode_jpeg(*jpeg, sink).ok());
    EXPECT_EQ(sink.size.width, c.size.width);
    EXPECT_EQ(sink.size.height, c.size.height);
    EXPECT_EQ(sink.channels, c.channels);
    EXPECT_EQ(sink.rows, c.size.height);
  }
}

TEST(EncodeJpeg, WhatCannotBeEncodedGivesNothing) {
  struct Case {
    const char* what;
    ImageSize size;
    int channels;
    int quality;
    std::size_t pixel_bytes;
  };
  const Case cases[] = {
      // Past JPEG's largest side: libjpeg's own error, which must not end the process.
      {"65501 wide", {65501, 1}, 1, 75, 65501}, {"65501 high", {1, 65501}, 3, 75, 65501 * 3},
      {"two channels", {4, 4}, 2, 75, 32},      {"too few pixels", {4, 4}, 3, 75, 47},
      {"quality over 100", {4, 4}, 3, 101, 48}, {"no rows", {4, 0}, 1, 75, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case breaks one rule: a side past 65500, two channels, 47 bytes where 4×4×3 = 48 are
    // needed, quality 101, or a height of 0.
    const Bytes pixels(c.pixel_bytes, 100);
    EXPECT_FALSE(encode_jpeg(pixels, c.size, c.channels, c.quality));
  }
  // The widest side JPEG allows still encodes, after the failures.
  const Bytes wide(65500, 100);
  // Success here shows that the earlier failures, including libjpeg's own error, left nothing
  // behind that blocks a later encode.
  const auto jpeg = encode_jpeg(wide, {65500, 1}, 1, 75);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(*jpeg, turbojpeg_encode(wide, {65500, 1}, 1, 75));
}

TEST(ImageDecoder, JpegScaleCoversTheWantedSize) {
  const Bytes jpeg = cache_test::make_jpeg(1920, 1080, 80);
  struct Case {
    ImageSize wanted, decoded;
  };
  // Each decoded size is the full 1920×1080 divided by 2, 8 or 1: the smallest of these that still
  // covers the wanted size, or the full size when even that cannot.
  const Case cases[] = {
      {{840, 473}, {960, 540}},
      {{1, 1}, {240, 135}},
      {{1920, 1080}, {1920, 1080}},
      {{4000, 4000}, {1920, 1080}},
  };
  for (const auto& c : cases) {
    Collect sink;
    sink.wanted = c.wanted;
    ASSERT_TRUE(decode_jpeg(jpeg, sink).ok());
    EXPECT_EQ(sink.size.width, c.decoded.width);
    EXPECT_EQ(sink.size.height, c.decoded.height);
    EXPECT_EQ(sink.rows, c.decoded.height);
    EXPECT_EQ(sink.channels, 3);
  }
}

TEST(ImageDecoder, CorruptionIsAFailureEvenWhereTheLibraryOnlyWarns) {
  const Bytes jpeg = cache_test::make_jpeg(640, 480, 80);
  // Cut in the middle of the scan: libjpeg-turbo pads the rest and warns.
  Collect sink;
  auto cut = decode_jpeg(std::span(jpeg.data(), jpeg.size() / 2), sink);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message.rfind("JPEG: ", 0), 0u);
  EXPECT_LT(sink.rows, 480u);  // rows may have come before the fault

  // A frame header announcing 65000×65000: refused before any pixel buffer.
  Bytes huge = jpeg;
  // Starting at 2 passes the SOI marker. In the FF C0 baseline frame header, bytes 5 to 8 after
  // the marker's start hold the height and width, each big-endian.
  for (std::size_t i = 2; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xFD, huge[i + 6] = 0xE8, huge[i + 7] = 0xFD, huge[i + 8] = 0xE8;
      break;
    }
  }
  auto big = decode_jpeg(huge, sink);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().message.find("too large"), std::string::npos) << big.error().message;
}

TEST(ImageDecoder, ProgressiveFrameCountsItsCoefficients) {
  // 14000×12000 RGB: 504 MB of pixels passes the pixel limit, but a
  // progressive 4:4:4 frame also holds 14000×12000×3×2 bytes of coefficients.
  Bytes jpeg = cache_test::make_jpeg(64, 64, 80, true, nullptr, TJSAMP_444);
  // The same search for FF C2, the progressive frame header, writes a height of 12000 and a width
  // of 14000.
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = 12000 >> 8, jpeg[i + 6] = 12000 & 0xFF, jpeg[i + 7] = 14000 >> 8,
               jpeg[i + 8] = 14000 & 0xFF;
      break;
    }
  }
  Collect sink;
  auto r = decode_jpeg(jpeg, sink);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("too large"), std::string::npos) << r.error().message;
  // 1008000000 is 14000 × 12000 × 3 × 2, the size of the coefficients, so the refusal is based on
  // them and not on the pixels.
  EXPECT_NE(r.error().message.find("1008000000"), std::string::npos) << r.error().message;
}

TEST(PreviewForFile, AnyDecodableImageWithoutSizeRules) {
  cache_test::ScratchDir dir;
  const auto small = dir.path() / "small.png";
  // A 64×48 four-channel PNG, smaller than the preview box, still gives a preview.
  cache_test::write_file(small, cache_test::make_png(64, 48, 4));
  auto url = preview_for_file(small);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_FALSE(preview_for_file(dir.path() / "missing.jpg"));
  const auto gif = dir.path() / "x.gif";
  cache_test::write_file(gif, cache_test::make_gif_header(10, 10));
  EXPECT_FALSE(preview_for_file(gif));
}

// The state file names the picture to preview at start-up: whatever is at
// that path, the answer comes at once.
TEST(PreviewForFile, NothingForAFifoADeviceOrAFolder) {
  cache_test::ScratchDir dir;
  const auto fifo = dir.path() / "fifo.jpg";
  // A FIFO, /dev/zero reached through a link, and a folder, each named as a JPEG.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto device = dir.path() / "zero.jpg";
  std::filesystem::create_symlink("/dev/zero", device);
  const auto folder = dir.path() / "folder.jpg";
  std::filesystem::create_directory(folder);
  for (const auto& path : {fifo, device, folder}) {
    SCOPED_TRACE(path.filename().string());
    // The call runs on its own thread, so a hang shows up as a timeout rather than a stuck test.
    auto preview = std::async(std::launch::async, [path] { return preview_for_file(path); });
    if (preview.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // A hang guard: a writer lets a reader stuck in the FIFO's open go.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the preview waited on the file";
    }
    // get waits for the call to end; the expected answer is nothing for every path.
    EXPECT_FALSE(preview.get());
  }
}

}  // namespace
}  // namespace orbilux
