#include "cache/preview.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "image/test_images.h"

namespace orbilux {
namespace {

using cache_test::Bytes;

TEST(PreviewSize, FitsInsideTheBox) {
  struct Case {
    ImageSize in, out;
  };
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

TEST(Base64, StandardAlphabetAndPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size())), out);
  }
}

TEST(PreviewDataUrl, GreyWithAlphaBecomesGreyJpeg) {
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
  ImageSize wanted_size(ImageSize) override { return wanted; }
  void begin(std::uint32_t w, std::uint32_t h, int ch) override { size = {w, h}, channels = ch; }
  void row(const std::uint8_t*) override { ++rows; }
  ImageSize size;
  int channels = 0;
  std::uint32_t rows = 0;
};

TEST(ImageDecoder, JpegScaleCoversTheWantedSize) {
  const Bytes jpeg = cache_test::make_jpeg(1920, 1080, 80);
  struct Case {
    ImageSize wanted, decoded;
  };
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
  EXPECT_NE(r.error().message.find("1008000000"), std::string::npos) << r.error().message;
}

TEST(PreviewForFile, AnyDecodableImageWithoutSizeRules) {
  cache_test::ScratchDir dir;
  const auto small = dir.path() / "small.png";
  cache_test::write_file(small, cache_test::make_png(64, 48, 4));
  auto url = preview_for_file(small);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_FALSE(preview_for_file(dir.path() / "missing.jpg"));
  const auto gif = dir.path() / "x.gif";
  cache_test::write_file(gif, cache_test::make_gif_header(10, 10));
  EXPECT_FALSE(preview_for_file(gif));
}

}  // namespace
}  // namespace orbilux
