/*
 * Implements the streaming resampler. make_taps precomputes, for each output column and each
 * output row, the first source index, the tap count and normalised triangle weights. push_row
 * filters each incoming source row across into a ring slot, then makes every output row whose
 * vertical window ends with that row. finish copies the rows made so far and pads any missing
 * ones. cover_window gives the cropped source window for a result that fills the box.
 */
#include "image/resampler.h"

#include <algorithm>
#include <cmath>

namespace orbilux {

SourceWindow whole_source(ImageSize src) { return {0, 0, double(src.width), double(src.height)}; }

SourceWindow cover_window(ImageSize src, ImageSize dst) {
  // A zero size on either side would divide by zero below, so it falls back to the whole source.
  if (src.width == 0 || src.height == 0 || dst.width == 0 || dst.height == 0) return whole_source(src);
  // The larger factor makes both axes cover dst. For example, 1920×1080 into 1080×1080 gives
  // max(0.5625, 1) = 1, a 1080-wide window and x = (1920 − 1080) / 2 = 420.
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
  // Source pixels per output pixel. For 4 → 2 the ratio is 2 and the support is 2. Output 0 is
  // centred at 1.0, floor(−1) clamps to 0 and ceil(3) gives 3. Taps 0, 1 and 2 lie at distances
  // 0.25, 0.25 and 0.75, giving weights 0.75, 0.75 and 0.25, which sum to 1.75 before they are
  // normalised.
  const double ratio = span / double(dst);
  const double support = ratio < 1.0 ? 1.0 : ratio;  // the triangle's radius 1, widened when shrinking
  const std::int64_t last = std::int64_t(src);
  for (std::uint32_t out = 0; out < dst; ++out) {
    const double center = start + (double(out) + 0.5) * ratio;
    const std::int64_t left =
        std::clamp<std::int64_t>(std::int64_t(std::floor(center - support)), 0, last - 1);
    // The lower bound left + 1 keeps at least one tap even when the centre falls outside the
    // source.
    const std::int64_t right =
        std::clamp<std::int64_t>(std::int64_t(std::ceil(center + support)), left + 1, last);
    t.first[out] = std::uint32_t(left);
    t.count[out] = std::uint32_t(right - left);
    t.offset[out] = t.weights.size();
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      // Distance is measured from the pixel's centre, i + 0.5, scaled by the support, so the
      // weight reaches 0 at the support's edge.
      const double x = std::fabs((double(i) + 0.5 - center) / support);
      const float w = x < 1.0 ? float(1.0 - x) : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    if (sum > 0.0f) {
      for (std::size_t k = t.offset[out]; k < t.weights.size(); ++k) t.weights[k] /= sum;
    } else {
      // When every weight is 0, the left tap alone takes the whole weight.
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
      vtaps_(make_taps(src.height, dst.height, window.y, window.height)) {
  // The ring holds as many rows as the widest vertical window. An output row's source rows are
  // therefore all still present when its last row arrives.
  for (std::uint32_t n : vtaps_.count) ring_rows_ = std::max(ring_rows_, n);
  ring_.resize(std::size_t(ring_rows_) * dst.width * channels);
  sum_.resize(std::size_t(dst.width) * channels);
  out_.reserve(std::size_t(dst.width) * dst.height * channels);
}

void TriangleResampler::push_row(const std::uint8_t* row) {
  // Rows past the source height are ignored, so extra calls cannot overrun the ring or the taps.
  if (rows_seen_ >= src_.height) return;
  const std::uint32_t r = rows_seen_++;
  // A row above the next output row's window, or below the last one, is not read.
  if (rows_made_ >= dst_.height || r < vtaps_.first[rows_made_]) return;
  const std::size_t ch = std::size_t(channels_);
  const std::size_t stride = std::size_t(dst_.width) * ch;
  // Horizontal pass of this row into its ring slot.
  float* hrow = ring_.data() + std::size_t(r % ring_rows_) * stride;
  for (std::uint32_t x = 0; x < dst_.width; ++x) {
    const float* w = htaps_.weights.data() + htaps_.offset[x];
    const std::uint8_t* p = row + std::size_t(htaps_.first[x]) * ch;
    const std::uint32_t n = htaps_.count[x];
    float* out = hrow + std::size_t(x) * ch;
    // An unrolled path for RGB; every other channel count uses the general loop.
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
  // Vertical pass: every output row whose window ends here. Its rows are the
  // last ones pushed, all still in the ring.
  while (rows_made_ < dst_.height && vtaps_.first[rows_made_] + vtaps_.count[rows_made_] == r + 1) {
    const std::uint32_t y = rows_made_++;
    const float* w = vtaps_.weights.data() + vtaps_.offset[y];
    const std::uint32_t first = vtaps_.first[y], n = vtaps_.count[y];
    // Zeroed for each output row, since the loop below only accumulates.
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    for (std::uint32_t k = 0; k < n; ++k) {
      const float* src = ring_.data() + std::size_t((first + k) % ring_rows_) * stride;
      const float wk = w[k];
      for (std::size_t i = 0; i < stride; ++i) sum_[i] += wk * src[i];
    }
    // Each made row is appended, so out_ grows in output order.
    const std::size_t at = out_.size();
    out_.resize(at + stride);
    for (std::size_t i = 0; i < stride; ++i)
      out_[at + i] = std::uint8_t(std::clamp(std::round(sum_[i]), 0.0f, 255.0f));
  }
}

std::vector<std::uint8_t> TriangleResampler::finish() const {
  // finish copies out_ rather than moving it, so it stays const and can be called again.
  std::vector<std::uint8_t> out = out_;
  out.resize(std::size_t(dst_.width) * dst_.height * channels_);  // rows never made (a short source) stay 0
  return out;
}

}  // namespace orbilux
