#include "cache/preview.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace orbilux {

ImageSize preview_size(ImageSize full) {
  if (full.width == 0 || full.height == 0) return {1, 1};
  const double ratio = std::min(double(kPreviewMaxWidth) / double(full.width),
                                double(kPreviewMaxHeight) / double(full.height));
  auto side = [&](std::uint32_t v) {
    const double r = std::round(double(v) * ratio);  // halves away from zero
    return r < 1.0 ? std::uint32_t(1) : std::uint32_t(r);
  };
  return {side(full.width), side(full.height)};
}

TriangleResampler::Taps TriangleResampler::make_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const float ratio = float(src) / float(dst);
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = sratio;  // the triangle's radius 1, widened when shrinking
  const std::int64_t last = std::int64_t(src);
  for (std::uint32_t out = 0; out < dst; ++out) {
    const float center = (float(out) + 0.5f) * ratio;
    const std::int64_t left = std::clamp<std::int64_t>(std::int64_t(std::floor(center - support)), 0, last - 1);
    const std::int64_t right = std::clamp<std::int64_t>(std::int64_t(std::ceil(center + support)), left + 1, last);
    const float c = center - 0.5f;
    t.first[out] = std::uint32_t(left);
    t.count[out] = std::uint32_t(right - left);
    t.offset[out] = t.weights.size();
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float x = std::fabs((float(i) - c) / sratio);
      const float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    if (sum > 0.0f) {
      for (std::size_t k = t.offset[out]; k < t.weights.size(); ++k) t.weights[k] /= sum;
    }
  }
  return t;
}

TriangleResampler::TriangleResampler(ImageSize src, ImageSize dst, int channels)
    : src_(src),
      dst_(dst),
      channels_(channels),
      htaps_(make_taps(src.width, dst.width)),
      vtaps_(make_taps(src.height, dst.height)),
      hrow_(std::size_t(dst.width) * channels),
      acc_(std::size_t(dst.width) * dst.height * channels, 0.0f) {}

void TriangleResampler::push_row(const std::uint8_t* row) {
  if (rows_seen_ >= src_.height) return;
  const std::uint32_t r = rows_seen_++;
  const std::size_t ch = std::size_t(channels_);
  // Horizontal pass of this row.
  for (std::uint32_t x = 0; x < dst_.width; ++x) {
    const float* w = htaps_.weights.data() + htaps_.offset[x];
    const std::uint8_t* p = row + std::size_t(htaps_.first[x]) * ch;
    const std::uint32_t n = htaps_.count[x];
    float* out = hrow_.data() + std::size_t(x) * ch;
    if (ch == 3) {
      float a = 0, b = 0, c = 0;
      for (std::uint32_t k = 0; k < n; ++k, p += 3) {
        a += w[k] * p[0];
        b += w[k] * p[1];
        c += w[k] * p[2];
      }
      out[0] = a, out[1] = b, out[2] = c;
    } else {
      for (std::size_t c = 0; c < ch; ++c) {
        float s = 0;
        for (std::uint32_t k = 0; k < n; ++k) s += w[k] * p[k * ch + c];
        out[c] = s;
      }
    }
  }
  // Vertical pass: add it to every output row whose window holds it. Windows
  // only move down, so the first output row still open is remembered.
  while (first_active_ < dst_.height && vtaps_.first[first_active_] + vtaps_.count[first_active_] <= r) {
    ++first_active_;
  }
  const std::size_t out_stride = std::size_t(dst_.width) * ch;
  for (std::uint32_t y = first_active_; y < dst_.height && vtaps_.first[y] <= r; ++y) {
    if (r >= vtaps_.first[y] + vtaps_.count[y]) continue;
    const float w = vtaps_.weights[vtaps_.offset[y] + (r - vtaps_.first[y])];
    float* acc = acc_.data() + std::size_t(y) * out_stride;
    for (std::size_t i = 0; i < out_stride; ++i) acc[i] += w * hrow_[i];
  }
}

std::vector<std::uint8_t> TriangleResampler::finish() const {
  std::vector<std::uint8_t> out(acc_.size());
  for (std::size_t i = 0; i < acc_.size(); ++i) {
    out[i] = std::uint8_t(std::clamp(std::round(acc_[i]), 0.0f, 255.0f));
  }
  return out;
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
  auto jpeg = encode_jpeg(pixels, *target_, channels_, kPreviewJpegQuality);
  if (!jpeg) return std::nullopt;
  return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels,
                                                     ImageSize size, int channels, int quality) {
  if ((channels != 1 && channels != 3) || size.width == 0 || size.height == 0 ||
      pixels.size() != std::size_t(size.width) * size.height * channels) {
    return std::nullopt;
  }
  tjhandle h = tjInitCompress();
  if (!h) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool grey = channels == 1;
  const int rc = tjCompress2(h, pixels.data(), int(size.width), 0, int(size.height), grey ? TJPF_GRAY : TJPF_RGB,
                             &out, &out_size, grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  std::optional<std::vector<std::uint8_t>> result;
  if (rc == 0 && out) result.emplace(out, out + out_size);
  tjFree(out);
  tjDestroy(h);
  return result;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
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
