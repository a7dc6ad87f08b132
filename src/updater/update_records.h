// The two records the update commands send to the page, with their JSON.
// Plain values and pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbilux {

struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
};

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

// {"version":"1.2.0","notes":null}
std::string serialize_update_info(const UpdateInfo& info);
// {"downloaded":1024,"total":null}
std::string serialize_download_progress(const DownloadProgress& progress);

// Adds a piece's length to a download counter, stopping at the largest value.
inline std::uint64_t add_saturating(std::uint64_t counter, std::uint64_t length) {
  return counter > UINT64_MAX - length ? UINT64_MAX : counter + length;
}

}  // namespace orbilux
