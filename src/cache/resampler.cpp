/*
 * Scales an 8-bit interleaved image to a new size with a triangle filter, taking the source one
 * row at a time. make_taps works out, per output column and per output row, the first source
 * index, the tap count and normalized weights within an optional source window, such as the
 * centred crop from cover_window. Each push_row filters the row across into hrow_, then adds it,
 * weighted, to every output row of acc_ that it reaches. finish turns acc_ into bytes.
 */
#include "cache/resampler.h"

#include <algorithm>
#include <cmath>

namespace orbilux {

SourceWindow whole_source(ImageSize src) { return {0, 0, double(src.width), double(src.height)}; }

// Zero sizes fall back to the whole source; otherwise the window takes the destination's aspect:
// 4000x2000 into 1920x1080 gives scale max(0.48, 0.54) = 0.54, a 3555.6x2000 window at x 222.2, y
// 0.
SourceWindow cover_window(ImageSize src, ImageSize dst) {
  if (src.width == 0 || src.height == 0 || dst.width == 0 || dst.height == 0) return whole_source(src);
  const double scale = std::max(double(dst.width) / src.width, double(dst.height) / src.height);
  const double w = dst.width / scale, h = dst.height / scale;
  return {(src.width - w) / 2, (src.height - h) / 2, w, h};
}

TriangleResampler::Taps TriangleResampler::make_taps(std::uint32_t src, std::uint32_t dst, double start,
                                                     double span) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  // ratio is source pixels per output pixel, and support widens with it when shrinking. For src 4,
  // dst 2 over the whole source: ratio 2, support 2; output 0 centres at 1.0, and taps 0..2 weigh
  // 0.75, 0.75, 0.25, which normalize to 0.43, 0.43, 0.14.
  const double ratio = span / double(dst);
  const double support = ratio < 1.0 ? 1.0 : ratio;  // the triangle's radius 1, widened when shrinking
  const std::int64_t last = std::int64_t(src);
  for (std::uint32_t out = 0; out < dst; ++out) {
    const double center = start + (double(out) + 0.5) * ratio;
    // For a nonempty source the clamps keep each window inside it with at least one tap, even
    // where the window runs past an edge.
    const std::int64_t left = std::clamp<std::int64_t>(std::int64_t(std::floor(center - support)), 0, last - 1);
    const std::int64_t right = std::clamp<std::int64_t>(std::int64_t(std::ceil(center + support)), left + 1, last);
    t.first[out] = std::uint32_t(left);
    t.count[out] = std::uint32_t(right - left);
    t.offset[out] = t.weights.size();
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const double x = std::fabs((double(i) + 0.5 - center) / support);
      const float w = x < 1.0 ? float(1.0 - x) : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    // Normalizing to a sum of 1 keeps flat areas at their value; if every tap weighs zero, only
    // the first keeps weight.
    if (sum > 0.0f) {
      for (std::size_t k = t.offset[out]; k < t.weights.size(); ++k) t.weights[k] /= sum;
    } else {
      t.weights[t.offset[out]] = 1.0f;  // no tap in reach: the nearest pixel
    }
  }
  return t;
}

TriangleResampler::TriangleResampler(ImageSize src, ImageSize dst, int channels)
    : TriangleResampler(src, dst, channels, whole_source(src)) {}

TriangleResampler::TriangleResampler(ImageSize src, ImageSize dst, int channels, SourceWindow window)
    : src_(src),
      dst_(dst),
      channels_(channels),
      htaps_(make_taps(src.width, dst.width, window.x, window.width)),
      vtaps_(make_taps(src.height, dst.height, window.y, window.height)),
      hrow_(std::size_t(dst.width) * channels),
      acc_(std::size_t(dst.width) * dst.height * channels, 0.0f) {}

void TriangleResampler::push_row(const std::uint8_t* row) {
  if (rows_seen_ >= src_.height) return;
  // r counts every pushed row, skipped or not, so rows must come top to bottom, each once.
  const std::uint32_t r = rows_seen_++;
  // Output rows whose window lies wholly above this row are done. Windows only
  // move down, so the first output row still open is remembered.
  while (first_active_ < dst_.height && vtaps_.first[first_active_] + vtaps_.count[first_active_] <= r) {
    ++first_active_;
  }
  // A row no output row reads (outside a cropped window) costs nothing more.
  if (first_active_ >= dst_.height || vtaps_.first[first_active_] > r) return;
  const std::size_t ch = std::size_t(channels_);
  // Horizontal pass of this row.
  for (std::uint32_t x = 0; x < dst_.width; ++x) {
    const float* w = htaps_.weights.data() + htaps_.offset[x];
    const std::uint8_t* p = row + std::size_t(htaps_.first[x]) * ch;
    const std::uint32_t n = htaps_.count[x];
    float* out = hrow_.data() + std::size_t(x) * ch;
    // Three channels keep their sums in locals; any other count takes the general loop over
    // channel-strided pixels.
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
  // Vertical pass: add it to every output row whose window holds it.
  const std::size_t out_stride = std::size_t(dst_.width) * ch;
  for (std::uint32_t y = first_active_; y < dst_.height && vtaps_.first[y] <= r; ++y) {
    if (r >= vtaps_.first[y] + vtaps_.count[y]) continue;
    // The weight is the tap at r's distance from this output row's first source row.
    const float w = vtaps_.weights[vtaps_.offset[y] + (r - vtaps_.first[y])];
    float* acc = acc_.data() + std::size_t(y) * out_stride;
    for (std::size_t i = 0; i < out_stride; ++i) acc[i] += w * hrow_[i];
  }
}

std::vector<std::uint8_t> TriangleResampler::finish() const {
  // acc_ starts at zero, so output rows whose source rows were never pushed come out as zero
  // bytes; sums are rounded, then clamped to 0..255.
  std::vector<std::uint8_t> out(acc_.size());
  for (std::size_t i = 0; i < acc_.size(); ++i) {
    out[i] = std::uint8_t(std::clamp(std::round(acc_[i]), 0.0f, 255.0f));
  }
  return out;
}

}  // namespace orbilux
