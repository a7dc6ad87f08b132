// The small JPEG preview the window shows: fit into 840×520 with a triangle
// filter, JPEG quality 75, as a data URL. Stateless; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/image_decoder.h"
#include "image/resampler.h"

namespace orbilux {

inline constexpr std::uint32_t PREVIEW_MAX_WIDTH = 840;
inline constexpr std::uint32_t PREVIEW_MAX_HEIGHT = 520;
inline constexpr int PREVIEW_JPEG_QUALITY = 75;

// The preview size of an image: its aspect kept, inside 840×520, each side
// rounded half away from zero and at least 1.
ImageSize preview_size(ImageSize full);

// A RowSink that resamples what it receives to the preview size of the
// image's full size (or to a fixed target) and encodes it as the preview.
class PreviewBuilder final : public RowSink {
 public:
  PreviewBuilder() = default;
  explicit PreviewBuilder(ImageSize target) : target_(target) {}
  ImageSize wanted_size(ImageSize full) override;
  void begin(std::uint32_t width, std::uint32_t height, int channels) override;
  void row(const std::uint8_t* pixels) override;
  // The data URL, or nothing when the image was incomplete or encoding failed.
  std::optional<std::string> data_url() const;

 private:
  std::optional<ImageSize> target_;
  ImageSize source_;
  int channels_ = 3;
  std::optional<TriangleResampler> resampler_;
  std::vector<std::uint8_t> exact_;  // the rows when no resampling is needed
};

// JPEG bytes of 8-bit grey (1 channel) or RGB (3 channels) pixels at a
// quality of 0 to 100; nothing when the encoder fails (e.g. a side over 65500).
std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels, ImageSize size,
                                                     int channels, int quality);

// "data:image/jpeg;base64,..." of the image fitted into 840×520 (an image of
// exactly that size is used as it is); alpha is left out. Nothing on failure.
std::optional<std::string> preview_data_url(const DecodedImage& image);

// The preview of an image file (format from its content, no size rules);
// nothing on any failure.
std::optional<std::string> preview_for_file(const std::filesystem::path& path);

}  // namespace orbilux
