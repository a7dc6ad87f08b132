// The download stage of an image: one GET on the archive's image host,
// streamed into a temporary file "hubble-dl-<uuid>.tmp" under a size cap,
// with the body checked for completeness. The caller owns the file it returns
// (the import stage deletes it); on every failure the file is already gone.
// Any thread; blocks the calling thread for the transfer. Never holds the
// body in memory: each chunk is written before the next is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "hubble/errors.h"
#include "util/result.h"

namespace orbilux {

class HttpClient;

inline constexpr const char* TEMP_DOWNLOAD_PREFIX = "hubble-dl-";

// "hubble-dl-" + a fresh version-4 UUID + ".tmp" inside `folder`.
std::filesystem::path temp_download_path(const std::filesystem::path& folder);

// Downloads `url` into a new temporary file in `temp_folder`. Checks, in this
// order: the request (Network), the status (HttpStatus), the announced length
// against `cap` (Oversized, before any file exists), the file's creation
// (TempFile), then for each chunk the running total against `cap` (Oversized)
// and the write (TempFile), then the close (TempFile) and the announced
// length against the total (IncompleteDownload). A transfer that takes longer
// than `deadline` (nullopt: the client's total time-out) fails as a Network
// error.
Result<std::filesystem::path, HubbleError> download_to_temp_file(
    HttpClient& client, const std::string& url, std::uint64_t cap, const std::filesystem::path& temp_folder,
    std::optional<std::chrono::milliseconds> deadline = std::nullopt);

}  // namespace orbilux
