// Pixels for the X11 root window: a wallpaper file decoded to RGB, and scaled to
// cover a monitor. Pure functions: callable from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace orbilux::linux_wallpaper {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 3 bytes a pixel, rows packed
};

// Decodes a JPEG, PNG or WebP file. A JPEG is decoded at the smallest DCT scale
// whose size still covers `cover_width` × `cover_height` (0: full size). Fails
// with a text on any other content, a damaged image or one over 512 MiB of pixels.
Result<RgbImage, std::string> decode_wallpaper_image(const std::filesystem::path& file, std::uint32_t cover_width,
                                                     std::uint32_t cover_height);

// The image scaled with a triangle filter to cover width × height, keeping its
// proportions, and cropped around its centre to exactly that size.
RgbImage scale_to_cover(const RgbImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace orbilux::linux_wallpaper
