// Path texts for Windows calls: a path as UTF-16, and UTF-16 text as UTF-8.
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

}  // namespace orbilux
