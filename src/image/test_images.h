// Test helpers: images made on the spot with the real encoders (TurboJPEG,
// libpng, libwebp), and scratch folders. For the tests and benchmarks only.
#pragma once

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/turbojpeg_handles.h"
#include "test_files.h"

namespace orbilux::cache_test {

using Bytes = std::vector<std::uint8_t>;

// Smooth gradients plus a little noise: compresses like a photograph rather
// than like a flat colour.
inline Bytes photo_like_pixels(std::uint32_t w, std::uint32_t h, int channels, std::uint32_t seed = 1) {
  // Rows are packed, w × channels bytes each.
  Bytes px(std::size_t(w) * h * channels);
  std::minstd_rand rng(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * channels;
      // One noise value, in −4…4, is shared by all channels of a pixel.
      const int noise = int(rng() % 9) - 4;
      for (int c = 0; c < channels; ++c) {
        // Channel c's horizontal ramp is scaled by c + 1, so later channels clamp at 255 sooner.
        // For example, with w = h = 4, x = 2, y = 0 and c = 0: 510 / 4 = 127 and 0, halved to 63,
        // plus noise. Each `? : 1` guard avoids dividing by a zero size.
        int v = int((x * (c + 1) * 255ull) / (w ? w : 1) + (y * 255ull) / (h ? h : 1)) / 2 + noise;
        // The fourth channel is a plain horizontal ramp with no noise.
        if (c == 3) v = int((x * 255ull) / (w ? w : 1));  // an alpha ramp
        p[c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return px;
}

inline Bytes make_jpeg(std::uint32_t w, std::uint32_t h, int quality = 85, bool progressive = false,
                       const Bytes* pixels = nullptr, int subsampling = TJSAMP_420) {
  Bytes own;
  // A caller's pixels must hold w × h × 3 RGB bytes; own is filled only when none are given.
  if (!pixels) own = photo_like_pixels(w, h, 3);
  const Bytes& px = pixels ? *pixels : own;
  TurboJpegPtr t(tjInitCompress());
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 tells TurboJPEG that the rows are packed.
  const int rc = tjCompress2(t.get(), px.data(), int(w), 0, int(h), TJPF_RGB, &out, &size, subsampling,
                             quality, progressive ? TJFLAG_PROGRESSIVE : 0);
  // The output buffer is owned before rc is checked, so it is released on failure as well. The
  // returned copy is made before `owned` is destroyed.
  const TurboJpegBuffer owned(out);
  if (rc != 0) throw std::runtime_error("tjCompress2 failed");
  return Bytes(out, out + size);
}

namespace detail {
// Holds only plain values and pointers, so the setjmp frame in write_png has nothing to destroy.
struct PngJob {
  std::uint32_t w, h;
  int color_type, depth;
  bool interlaced;
  png_bytepp rows;
  Bytes* out;
};
// libpng reports failure by longjmp: only plain values live in this frame.
inline bool write_png(const PngJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error; the structures are freed and false is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Each chunk libpng writes is appended to job->out; no flush callback is needed.
  png_set_write_fn(
      png, job->out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, job->w, job->h, job->depth, job->color_type,
               job->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, job->rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace detail

// channels 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA; depth 8 or 16.
inline Bytes make_png(std::uint32_t w, std::uint32_t h, int channels = 3, int depth = 8,
                      bool interlaced = false, const Bytes* pixels8 = nullptr) {
  Bytes own;
  if (!pixels8) own = photo_like_pixels(w, h, channels);
  const Bytes& px = pixels8 ? *pixels8 : own;
  // Indexed by channel count, so entry 0 is never used for 1 to 4 channels.
  const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                       PNG_COLOR_TYPE_RGBA};
  const std::size_t stride8 = std::size_t(w) * channels;
  std::vector<Bytes> rows(h);
  std::vector<png_bytep> ptrs(h);
  for (std::uint32_t y = 0; y < h; ++y) {
    if (depth == 16) {
      rows[y].resize(stride8 * 2);
      // At depth 16 each 8-bit sample fills both bytes of its 16-bit sample, e.g. 0xAB becomes
      // 0xABAB, which is the value times 257.
      for (std::size_t i = 0; i < stride8; ++i) rows[y][2 * i] = rows[y][2 * i + 1] = px[y * stride8 + i];
    } else {
      rows[y].assign(px.begin() + y * stride8, px.begin() + (y + 1) * stride8);
    }
    ptrs[y] = rows[y].data();
  }
  Bytes out;
  const detail::PngJob job{w, h, types[channels], depth, interlaced, ptrs.data(), &out};
  if (!detail::write_png(&job)) throw std::runtime_error("png write failed");
  return out;
}

inline Bytes make_webp(std::uint32_t w, std::uint32_t h, bool alpha = false) {
  const Bytes px = photo_like_pixels(w, h, alpha ? 4 : 3);
  std::uint8_t* out = nullptr;
  // Quality 80, with a packed stride of w × channels; a returned size of 0 means the encoder
  // failed.
  const std::size_t n = alpha ? WebPEncodeRGBA(px.data(), int(w), int(h), int(w) * 4, 80, &out)
                              : WebPEncodeRGB(px.data(), int(w), int(h), int(w) * 3, 80, &out);
  if (n == 0) throw std::runtime_error("webp encode failed");
  Bytes webp(out, out + n);
  // The encoder's buffer is freed with WebPFree after its bytes are copied.
  WebPFree(out);
  return webp;
}

// A GIF89a header announcing w×h (enough for format detection).
inline Bytes make_gif_header(std::uint16_t w, std::uint16_t h) {
  // The signature is followed by width and height, each little-endian, three zero bytes and a
  // final 0x3B.
  Bytes b = {'G',
             'I',
             'F',
             '8',
             '9',
             'a',
             std::uint8_t(w),
             std::uint8_t(w >> 8),
             std::uint8_t(h),
             std::uint8_t(h >> 8),
             0,
             0,
             0,
             0x3B};
  return b;
}

// A 24-bit BMP header announcing w×h followed by a few pixels.
inline Bytes make_bmp_header(std::uint32_t w, std::uint32_t h) {
  // A 14-byte file header plus a 40-byte info header make 54 bytes, followed by 64 zero bytes of
  // pixel data.
  Bytes b(54 + 64, 0);
  b[0] = 'B', b[1] = 'M';
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  // All fields are little-endian: file size at 2, pixel offset at 10, info header size at 14, then
  // width and height. Planes = 1 sits at 26 and 24 bits per pixel at 28.
  put32(2, std::uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1, b[28] = 24;
  return b;
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  // The bytes are passed on unchanged as a string_view over the same buffer.
  testing::write_file(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

inline Bytes read_file(const std::filesystem::path& p) {
  const std::string bytes = testing::read_file(p);
  return Bytes(bytes.begin(), bytes.end());
}

// A fresh empty folder under the temporary folder, removed with the object.
using ScratchDir = testing::TempDir;

}  // namespace orbilux::cache_test
