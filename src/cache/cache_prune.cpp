/*
 * Collects the plain, cache-named files of one folder with their last-write times, orders them
 * newest first, and deletes each one past the first `keep` places that is not protected.
 * list_cache_files does the filtering; prune_cache sorts and deletes, through the caller's
 * remove_file when one is given and std::filesystem::remove otherwise; prune_cache_task fixes keep
 * at CACHE_KEEP_NEWEST.
 */
#include "cache/cache_prune.h"

#include <algorithm>
#include <system_error>

#include "cache/cache_file_name.h"

namespace orbilux {

std::vector<CacheFileEntry> list_cache_files(std::filesystem::directory_iterator listing) {
  std::vector<CacheFileEntry> files;
  std::error_code ec;
  for (auto it = std::move(listing); it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // An error while advancing ends the listing, and the files gathered so far are still returned.
    if (ec) break;
    const auto& entry = *it;
    if (!is_cache_file_name(entry.path().filename().native())) continue;
    // The entry's own type, not its target's: a link is never followed.
    const auto status = entry.symlink_status(ec);
    // An entry that vanished after it was listed is skipped.
    if (ec || status.type() == std::filesystem::file_type::not_found) continue;
    if (std::filesystem::is_symlink(status) || std::filesystem::is_directory(status)) continue;
    const auto time = entry.last_write_time(ec);
    if (ec) continue;
    files.push_back({entry.path(), time});
  }
  return files;
}

void prune_cache(const std::filesystem::path& folder, const ProtectedPaths& protected_paths, std::size_t keep,
                 const RemoveFileFn& remove_file) {
  std::error_code ec;
  std::filesystem::directory_iterator listing(folder, ec);
  if (ec) return;
  auto files = list_cache_files(std::move(listing));
  std::stable_sort(files.begin(), files.end(), [](const CacheFileEntry& a, const CacheFileEntry& b) {
    return a.last_write_time > b.last_write_time;
  });
  for (std::size_t pos = 0; pos < files.size(); ++pos) {
    const auto& path = files[pos].path;
    // Positions count protected files too. With keep 8 and the newest file protected at position
    // 0, positions 0 to 7 stay and only position 8 and later go.
    if (protected_paths.contains(path) || pos < keep) continue;
    if (remove_file) {
      (void)remove_file(path);
    } else {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
}

void prune_cache_task(std::filesystem::path folder, ProtectedPaths protected_paths) {
  prune_cache(folder, protected_paths, CACHE_KEEP_NEWEST);
}

}  // namespace orbilux
