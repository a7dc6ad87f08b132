// Pixels for the X11 root window: a wallpaper file decoded once by the cache's
// decoders and scaled by its resampler to cover each monitor. Pure functions:
// callable from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image/image_decoder.h"
#include "util/result.h"

namespace orbilux::linux_wallpaper {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 3 bytes a pixel, rows packed
};

// The JPEG, PNG or WebP file decoded once and, for each of `boxes`, scaled
// with one factor for both axes to cover the box and cropped around its centre
// to exactly that size. A JPEG is decoded at the smallest DCT scale that still
// covers every box. Fails with a text on any other content, a damaged image or
// one over the decoders' limit.
Result<std::vector<RgbImage>, std::string> wallpaper_pictures(const std::filesystem::path& file,
                                                              std::span<const ImageSize> boxes);

}  // namespace orbilux::linux_wallpaper
