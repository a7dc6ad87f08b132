// Path texts: a path as UTF-16 for Windows calls and as UTF-8 for messages.
// Pure functions: callable from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orbilux {

// The path as UTF-16, without the terminating 0 unit (std::u16string adds it).
// POSIX paths are read as UTF-8, an invalid byte giving U+FFFD.
std::u16string path_to_utf16(const std::filesystem::path& path);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// A path as it is shown in messages: its characters in UTF-8, with U+FFFD for an
// unpaired surrogate (Windows) or an invalid byte sequence (POSIX).
std::string path_display_text(const std::filesystem::path& path);

}  // namespace orbilux
