// Cache pruning: keeps the newest wallpaper files of the cache folder (and the
// files the caller protects) and deletes the rest. Only files named as the
// intake names them are ever touched: the folder may be a link to the user's
// own pictures. Best effort: reports nothing.
// Runs on a blocking worker; takes no lock and touches no application state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <unordered_set>
#include <vector>

namespace orbilux {

inline constexpr std::size_t CACHE_KEEP_NEWEST = 8;

struct CacheFileEntry {
  std::filesystem::path path;  // the folder joined with the file's name
  std::filesystem::file_time_type last_write_time;
};

struct PathHash {
  std::size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
};
using ProtectedPaths = std::unordered_set<std::filesystem::path, PathHash>;

// Deletes one file; true when it is gone. The seam lets tests make a file
// undeletable even for root.
using RemoveFileFn = std::function<bool(const std::filesystem::path&)>;

// The cache's own files in a listing (plain files with a cache_file_name), in
// listing order: every other name, folders, symbolic links and an entry whose
// details cannot be read are left out.
std::vector<CacheFileEntry> list_cache_files(std::filesystem::directory_iterator listing);

// Deletes every cache file of `folder` (see list_cache_files) except the
// `keep` newest (by last-write time, ties in listing order) and the protected
// ones; a protected file still takes up one of the `keep` places. Any other
// file stays and takes up no place. A missing folder and every failed deletion
// are ignored.
void prune_cache(const std::filesystem::path& folder, const ProtectedPaths& protected_paths, std::size_t keep,
                 const RemoveFileFn& remove_file = {});

// The blocking-pool job: prune_cache with CACHE_KEEP_NEWEST.
void prune_cache_task(std::filesystem::path folder, ProtectedPaths protected_paths);

}  // namespace orbilux
