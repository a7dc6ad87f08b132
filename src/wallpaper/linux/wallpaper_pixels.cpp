/*
 * Decodes a wallpaper file once and builds one picture per requested box in the same pass.
 * decode_image_file streams rows into a CoverSink. The sink first reports the size it needs
 * through wanted_size. begin then makes one TriangleResampler per box, and row feeds every row to
 * all of them. Once decoding ends, pictures() collects the finished boxes and turns grey output
 * into RGB.
 */
#include "wallpaper/linux/wallpaper_pixels.h"

#include <algorithm>
#include <optional>

#include "image/resampler.h"

namespace orbilux::linux_wallpaper {

namespace {

// Hands every decoded row to one resampler per box, so the decoded image is
// never held whole.
class CoverSink final : public RowSink {
 public:
  explicit CoverSink(std::span<const ImageSize> boxes) : boxes_(boxes.begin(), boxes.end()) {}

  ImageSize wanted_size(ImageSize) override {
    ImageSize need;
    // Width and height are maximised separately, so the size asked of the decoder is at least as
    // wide as the widest box and as tall as the tallest, even when no single box is both.
    for (const ImageSize& b : boxes_) need = {std::max(need.width, b.width), std::max(need.height, b.height)};
    return need;
  }

  void begin(std::uint32_t width, std::uint32_t height, int channels) override {
    channels_ = channels;
    // Cleared so resamplers_ lines up with boxes_ by index; pictures() relies on that match to
    // tell whether begin ran.
    resamplers_.clear();
    for (const ImageSize& b : boxes_) {
      resamplers_.emplace_back(ImageSize{width, height}, b, channels, cover_window({width, height}, b));
    }
  }

  void row(const std::uint8_t* pixels) override {
    for (TriangleResampler& r : resamplers_) r.push_row(pixels);
  }

  // The pictures, or nothing when the decoder gave fewer rows than it announced.
  std::optional<std::vector<RgbImage>> pictures() const {
    // A count mismatch means begin never built the resamplers. With no boxes at all, both counts
    // are zero and an empty list comes back.
    if (resamplers_.size() != boxes_.size()) return std::nullopt;
    std::vector<RgbImage> out;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      if (!resamplers_[i].complete()) return std::nullopt;
      RgbImage image{boxes_[i].width, boxes_[i].height, resamplers_[i].finish()};
      // Other channel counts pass through as the resampler gives them; a grey value of 90 becomes
      // 90, 90, 90.
      if (channels_ == 1) {  // grey: each value three times
        std::vector<std::uint8_t> rgb(image.pixels.size() * 3);
        for (std::size_t k = 0; k < image.pixels.size(); ++k) std::fill_n(&rgb[k * 3], 3, image.pixels[k]);
        image.pixels = std::move(rgb);
      }
      out.push_back(std::move(image));
    }
    return out;
  }

 private:
  std::vector<ImageSize> boxes_;
  std::vector<TriangleResampler> resamplers_;
  int channels_ = 3;
};

}  // namespace

Result<std::vector<RgbImage>, std::string> wallpaper_pictures(const std::filesystem::path& file,
                                                              std::span<const ImageSize> boxes) {
  CoverSink sink(boxes);
  auto decoded = decode_image_file(file, sink);
  if (!decoded) return err("the wallpaper image could not be read: " + std::move(decoded).error().message);
  auto pictures = sink.pictures();
  // The decoder reported success, but at least one resampler did not receive every row it was told
  // to expect.
  if (!pictures) return err(std::string("the wallpaper image could not be read: its decoder ended early"));
  return std::move(*pictures);
}

}  // namespace orbilux::linux_wallpaper
