#include "wallpaper/linux/wallpaper_pixels.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace orbilux::linux_wallpaper {

namespace {

constexpr std::uint64_t kPixelLimit = 536870912;  // bytes of decoded pixels

bool too_large(std::uint64_t width, std::uint64_t height) { return width * height * 3 > kPixelLimit; }

Result<RgbImage, std::string> decode_jpeg(const std::vector<std::uint8_t>& data, std::uint32_t cover_width,
                                          std::uint32_t cover_height) {
  tjhandle tj = tjInitDecompress();
  if (tj == nullptr) return err(std::string("the JPEG decoder could not start"));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data.data(), data.size(), &width, &height, &subsampling, &colorspace) != 0) {
    std::string text = tjGetErrorStr2(tj);
    tjDestroy(tj);
    return err("the JPEG image could not be read: " + text);
  }
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int out_w = width, out_h = height;
  for (int i = 0; i < count; ++i) {
    const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
    if (factors[i].num <= factors[i].denom && static_cast<std::uint32_t>(w) >= cover_width &&
        static_cast<std::uint32_t>(h) >= cover_height && w < out_w) {
      out_w = w;
      out_h = h;
    }
  }
  if (too_large(out_w, out_h)) {
    tjDestroy(tj);
    return err(std::string("the image is too large"));
  }
  RgbImage image{static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h), {}};
  image.pixels.resize(static_cast<std::size_t>(out_w) * out_h * 3);
  // A damaged scan is only a warning to libjpeg-turbo: treat every warning as failure.
  const int rc = tjDecompress2(tj, data.data(), data.size(), image.pixels.data(), out_w, 0, out_h, TJPF_RGB,
                               TJFLAG_STOPONWARNING);
  std::string text = rc != 0 ? tjGetErrorStr2(tj) : "";
  tjDestroy(tj);
  if (rc != 0) return err("the JPEG image could not be decoded: " + text);
  return image;
}

Result<RgbImage, std::string> decode_png(const std::vector<std::uint8_t>& data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
    return err(std::string("the PNG image could not be read: ") + png.message);
  }
  if (too_large(png.width, png.height)) {
    png_image_free(&png);
    return err(std::string("the image is too large"));
  }
  png.format = PNG_FORMAT_RGB;
  RgbImage image{png.width, png.height, {}};
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string text = png.message;
    png_image_free(&png);
    return err("the PNG image could not be decoded: " + text);
  }
  return image;
}

Result<RgbImage, std::string> decode_webp(const std::vector<std::uint8_t>& data) {
  int width = 0, height = 0;
  if (!WebPGetInfo(data.data(), data.size(), &width, &height)) return err(std::string("the WebP image could not be read"));
  if (too_large(width, height)) return err(std::string("the image is too large"));
  RgbImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  if (WebPDecodeRGBInto(data.data(), data.size(), image.pixels.data(), image.pixels.size(), width * 3) == nullptr) {
    return err(std::string("the WebP image could not be decoded"));
  }
  return image;
}

// For each output position, the source positions it reads and their weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `max_taps` per output position
  std::uint32_t max_taps = 0;
};

// Output position o covers source coordinates [offset + o*step, offset + (o+1)*step).
Taps triangle_taps(std::uint32_t out_size, double offset, double step, std::uint32_t in_size) {
  const double support = std::max(1.0, step);
  Taps taps;
  taps.max_taps = static_cast<std::uint32_t>(std::ceil(support * 2)) + 2;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(static_cast<std::size_t>(out_size) * taps.max_taps, 0.0f);
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double centre = offset + (o + 0.5) * step;
    const long lo = std::max(0L, static_cast<long>(std::floor(centre - support)));
    const long hi = std::min(static_cast<long>(in_size) - 1, static_cast<long>(std::ceil(centre + support)));
    double total = 0;
    std::uint32_t n = 0;
    float* w = &taps.weights[static_cast<std::size_t>(o) * taps.max_taps];
    for (long i = lo; i <= hi && n < taps.max_taps; ++i, ++n) {
      const double d = std::abs((i + 0.5) - centre) / support;
      w[n] = static_cast<float>(std::max(0.0, 1.0 - d));
      total += w[n];
    }
    if (total <= 0) {  // centre outside every tap: take the nearest pixel
      w[0] = 1;
      n = 1;
      total = 1;
    }
    for (std::uint32_t k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / total);
    taps.first[o] = static_cast<std::uint32_t>(lo);
    taps.count[o] = n;
  }
  return taps;
}

}  // namespace

Result<RgbImage, std::string> decode_wallpaper_image(const std::filesystem::path& file, std::uint32_t cover_width,
                                                     std::uint32_t cover_height) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return err(std::string("the wallpaper file could not be opened"));
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return err(std::string("the wallpaper file could not be read"));
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    return decode_jpeg(data, cover_width, cover_height);
  }
  if (data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0) return decode_png(data);
  if (data.size() >= 12 && std::equal(data.begin(), data.begin() + 4, "RIFF") &&
      std::equal(data.begin() + 8, data.begin() + 12, "WEBP")) {
    return decode_webp(data);
  }
  return err(std::string("the wallpaper file is not a JPEG, PNG or WebP image"));
}

RgbImage scale_to_cover(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return out;
  // One scale for both axes, the larger one: the image covers the box, and the
  // part that overflows is cut equally from both sides.
  const double scale = std::max(static_cast<double>(width) / image.width, static_cast<double>(height) / image.height);
  const double step = 1.0 / scale;
  const Taps tx = triangle_taps(width, (image.width - width * step) / 2, step, image.width);
  const Taps ty = triangle_taps(height, (image.height - height * step) / 2, step, image.height);

  // Horizontal pass over only the rows the vertical pass reads.
  const std::uint32_t row_lo = ty.first.front();
  const std::uint32_t row_hi = ty.first.back() + ty.count.back();
  std::vector<float> mid(static_cast<std::size_t>(row_hi - row_lo) * width * 3);
  for (std::uint32_t y = row_lo; y < row_hi; ++y) {
    const std::uint8_t* src = &image.pixels[static_cast<std::size_t>(y) * image.width * 3];
    float* dst = &mid[static_cast<std::size_t>(y - row_lo) * width * 3];
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* w = &tx.weights[static_cast<std::size_t>(x) * tx.max_taps];
      float r = 0, g = 0, b = 0;
      const std::uint8_t* p = src + static_cast<std::size_t>(tx.first[x]) * 3;
      for (std::uint32_t k = 0; k < tx.count[x]; ++k, p += 3) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
      }
      dst[x * 3] = r;
      dst[x * 3 + 1] = g;
      dst[x * 3 + 2] = b;
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* w = &ty.weights[static_cast<std::size_t>(y) * ty.max_taps];
    std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * width * 3];
    for (std::uint32_t x = 0; x < width * 3; ++x) {
      float v = 0;
      for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
        v += w[k] * mid[static_cast<std::size_t>(ty.first[y] + k - row_lo) * width * 3 + x];
      }
      dst[x] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return out;
}

}  // namespace orbilux::linux_wallpaper
