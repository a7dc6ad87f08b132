#include "cache/preview.h"

#include <turbojpeg.h>

#include "image/turbojpeg_handles.h"

#include <algorithm>
#include <cmath>

namespace orbilux {

ImageSize preview_size(ImageSize full) {
  if (full.width == 0 || full.height == 0) return {1, 1};
  const double ratio = std::min(double(PREVIEW_MAX_WIDTH) / double(full.width),
                                double(PREVIEW_MAX_HEIGHT) / double(full.height));
  auto side = [&](std::uint32_t v) {
    const double r = std::round(double(v) * ratio);  // halves away from zero
    return r < 1.0 ? std::uint32_t(1) : std::uint32_t(r);
  };
  return {side(full.width), side(full.height)};
}

ImageSize PreviewBuilder::wanted_size(ImageSize full) {
  if (!target_) target_ = preview_size(full);
  return *target_;
}

void PreviewBuilder::begin(std::uint32_t width, std::uint32_t height, int channels) {
  if (!target_) target_ = preview_size({width, height});
  source_ = {width, height};
  channels_ = channels;
  if (width != target_->width || height != target_->height) {
    resampler_.emplace(source_, *target_, channels);
  } else {
    resampler_.reset();
    exact_.clear();
    exact_.reserve(std::size_t(width) * height * channels);
  }
}

void PreviewBuilder::row(const std::uint8_t* pixels) {
  if (resampler_) {
    resampler_->push_row(pixels);
  } else {
    exact_.insert(exact_.end(), pixels, pixels + std::size_t(source_.width) * channels_);
  }
}

std::optional<std::string> PreviewBuilder::data_url() const {
  std::vector<std::uint8_t> pixels;
  if (resampler_) {
    if (!resampler_->complete()) return std::nullopt;
    pixels = resampler_->finish();
  } else {
    if (source_.width == 0 || exact_.size() != std::size_t(source_.width) * source_.height * channels_) {
      return std::nullopt;
    }
    pixels = exact_;
  }
  auto jpeg = encode_jpeg(pixels, *target_, channels_, PREVIEW_JPEG_QUALITY);
  if (!jpeg) return std::nullopt;
  return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels, ImageSize size,
                                                     int channels, int quality) {
  if ((channels != 1 && channels != 3) || size.width == 0 || size.height == 0 ||
      pixels.size() != std::size_t(size.width) * size.height * channels) {
    return std::nullopt;
  }
  TurboJpegPtr h(tjInitCompress());
  if (!h) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool grey = channels == 1;
  const int rc =
      tjCompress2(h.get(), pixels.data(), int(size.width), 0, int(size.height), grey ? TJPF_GRAY : TJPF_RGB,
                  &out, &out_size, grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  const TurboJpegBuffer owned(out);
  std::optional<std::vector<std::uint8_t>> result;
  if (rc == 0 && out) result.emplace(out, out + out_size);
  return result;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out.push_back(ALPHABET[(v >> 18) & 63]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(ALPHABET[(v >> 6) & 63]);
    out.push_back(ALPHABET[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    out.push_back(ALPHABET[(v >> 18) & 63]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> preview_data_url(const DecodedImage& image) {
  const int ch = image.channels;
  if (ch < 1 || ch > 4 || image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * std::size_t(ch)) {
    return std::nullopt;
  }
  const int out_ch = ch <= 2 ? 1 : 3;  // the alpha channel is dropped
  PreviewBuilder builder;
  (void)builder.wanted_size({image.width, image.height});
  builder.begin(image.width, image.height, out_ch);
  std::vector<std::uint8_t> row(std::size_t(image.width) * out_ch);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + std::size_t(y) * image.width * ch;
    if (ch == out_ch) {
      builder.row(src);
      continue;
    }
    for (std::uint32_t x = 0; x < image.width; ++x) {
      for (int c = 0; c < out_ch; ++c) row[std::size_t(x) * out_ch + c] = src[std::size_t(x) * ch + c];
    }
    builder.row(row.data());
  }
  return builder.data_url();
}

std::optional<std::string> preview_for_file(const std::filesystem::path& path) {
  PreviewBuilder builder;
  if (!decode_image_file(path, builder)) return std::nullopt;
  return builder.data_url();
}

}  // namespace orbilux
