// Paths as UTF-8 text: the strict form the state file stores, and the display
// form the page shows (every part that is not valid Unicode becomes U+FFFD);
// and the store's one existence check. Callable from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbilux {

// The path's text when it is valid Unicode, else none.
std::optional<std::string> path_utf8_text(const std::filesystem::path& path);

// The path's text with whatever is not valid Unicode replaced by U+FFFD.
std::string path_display_text(const std::filesystem::path& path);

// The path for a UTF-8 text read from the state file.
std::filesystem::path path_from_utf8(std::string_view text);

// "Something exists there": the path's metadata can be read, links followed.
// A folder counts; the error itself is dropped.
bool path_metadata_readable(const std::filesystem::path& path);

}  // namespace orbilux
