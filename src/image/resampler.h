// The program's one image resampler: separable triangle (bilinear) filtering,
// fed one source row at a time so the source never has to be in memory whole.
// The cache's preview and the X11 root window's picture both use it. Each
// object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_decoder.h"

namespace orbilux {

// The part of the source, in source pixels, that is stretched over the whole
// output. Fractional edges are allowed.
struct SourceWindow {
  double x = 0, y = 0;
  double width = 0, height = 0;
};

// The whole source.
SourceWindow whole_source(ImageSize src);

// The centred part of `src` with the proportions of `dst`: the image scaled
// by one factor for both axes to cover dst, the overflow cut equally from
// both sides.
SourceWindow cover_window(ImageSize src, ImageSize dst);

// The kernel widens with the downscale factor, so every source pixel inside
// the window contributes; pixels outside it are read only at its edges. Each
// output row is made as soon as its last source row has come, from the few
// source rows it spans, so memory holds the output and those rows only.
class TriangleResampler {
 public:
  TriangleResampler(ImageSize src, ImageSize dst, int channels);
  TriangleResampler(ImageSize src, ImageSize dst, int channels, SourceWindow window);
  // Rows in order, src.width × channels bytes each.
  void push_row(const std::uint8_t* row);
  bool complete() const { return rows_seen_ == src_.height; }
  // The dst image (dst.width × channels bytes per row), rounded and clamped.
  std::vector<std::uint8_t> finish() const;

 private:
  struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
  };
  // dst output positions spread over [start, start + span) of a source axis of `src` pixels.
  static Taps make_taps(std::uint32_t src, std::uint32_t dst, double start, double span);

  ImageSize src_, dst_;
  int channels_;
  Taps htaps_, vtaps_;
  std::uint32_t ring_rows_ = 1;  // the most source rows one output row spans
  std::vector<float> ring_;      // source row r, scaled across, at slot r % ring_rows_
  std::vector<float> sum_;       // the output row being made
  std::vector<std::uint8_t> out_;
  std::uint32_t rows_seen_ = 0;
  std::uint32_t rows_made_ = 0;
};

}  // namespace orbilux
