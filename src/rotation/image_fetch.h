// Downloading an image into the cache: the download stage (hubble/download.h)
// into a temporary file in the state's temporary folder, then the import on
// the state's blocking pool, which checks the file, copies it into the cache
// folder and deletes the temporary file.
// Any worker thread; reads only the state's fixed parts, never its lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cache/cache_intake.h"
#include "hubble/errors.h"
#include "util/result.h"

namespace orbilux {

class AppState;

// The blocking-pool job: import_to_cache, then delete the temporary file
// whatever the import gave.
Result<CachedImage, CacheError> import_download_task(std::filesystem::path cache_folder,
                                                     std::filesystem::path temp_file, std::string id);

// Why a download brought no picture: the text the user sees (the display text
// of the download's or the import's error), and whether the cause lies on this
// machine rather than in the image or the archive: the temporary or the cache
// folder cannot be written (full, read-only), so every other address and
// image would fail the same way.
struct DownloadError {
  std::string text;
  bool local = false;
};

// Downloads `url` and imports it as image `id`.
Result<CachedImage, DownloadError> download_image(AppState& state, const std::string& url,
                                                  std::string_view id);

}  // namespace orbilux
