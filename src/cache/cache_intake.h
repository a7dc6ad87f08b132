// Cache intake: turns a downloaded file into a wallpaper file in the cache
// folder after checking it (decodable JPEG/PNG/WebP, at least 1920×1080, a
// widescreen shape, JPEG structure), with its content hash and preview.
// Synchronous file and pixel work: call it on a blocking worker, never on the
// UI thread. Keeps no state; any number of calls may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cache/cache_error.h"
#include "cache/cache_file_name.h"
#include "util/result.h"

namespace orbilux {

inline constexpr std::uint32_t MIN_WALLPAPER_WIDTH = 1920;
inline constexpr std::uint32_t MIN_WALLPAPER_HEIGHT = 1080;
inline constexpr double MIN_ASPECT = 1.1;
inline constexpr double MAX_ASPECT = 2.6;

struct CachedImage {
  std::filesystem::path path;                   // the new file in the cache folder
  std::string content_hash;                     // SHA-256, 64 lower-case hex digits
  std::optional<std::string> preview_data_url;  // absent when it could not be encoded
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// <local application data>/Orbilux/Wallpapers. When that folder is unknown,
// Wallpapers in the private Orbilux folder of the temporary folder
// (private_temp_folder, which makes that folder); the reason when that
// cannot be had. Does not create the Wallpapers folder.
Result<std::filesystem::path, std::string> cache_dir();

// Checks `file` and copies it into `folder` (created when missing) under a
// fresh cache_file_name. `file` itself is never changed or deleted.
Result<CachedImage, CacheError> import_to_cache(const std::filesystem::path& folder,
                                                const std::filesystem::path& file, std::string_view id);

Result<std::string, IoError> hash_file_sha256(const std::filesystem::path& path);
// Empty only if the digest itself failed (OpenSSL out of memory).
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace orbilux
