// Paths as text: the strict UTF-8 form the state file stores, the display form
// the page and the error texts show (whatever is not valid Unicode becomes
// U+FFFD), the UTF-16 form Windows calls take; and the one existence check the
// store and the wallpaper setters share. Pure functions: callable from any thread.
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

// The path as UTF-16, without the terminating 0 unit (std::u16string adds it).
// POSIX paths are read as UTF-8 the way path_display_text reads them.
std::u16string path_to_utf16(const std::filesystem::path& path);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// "Something exists there": the path's metadata can be read, links followed.
// A folder counts; the error itself is dropped.
bool path_metadata_readable(const std::filesystem::path& path);

}  // namespace orbilux
