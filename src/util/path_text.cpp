/*
 * Converts paths between native form and UTF-8 or UTF-16 text, chosen per platform. On Windows the
 * native units are UTF-16 and go through from_utf16: strict for stored text, with replacement for
 * display. Elsewhere the native bytes are checked or repaired as UTF-8. path_metadata_readable
 * stands apart: a status call whose error is dropped.
 */
#include "util/path_text.h"

#include <cstdint>
#include <system_error>

#include "util/utf8.h"

namespace orbilux {
namespace {

// UTF-16 units (char16_t, or Windows' 16-bit wchar_t) to UTF-8; an unpaired
// surrogate becomes U+FFFD, or fails the whole text when `strict`.
template <class Unit>
std::optional<std::string> from_utf16(std::basic_string_view<Unit> w, bool strict) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = static_cast<std::uint16_t>(w[i]);
    // Past the end, next is 0, which lies outside the low range, so a high unit in last place
    // counts as unpaired.
    const char32_t next = i + 1 < w.size() ? static_cast<std::uint16_t>(w[i + 1]) : 0;
    if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      // Units 0xD83C then 0xDF0C give 0x10000 + (0x3C << 10) + 0x30C = 0x1F30C.
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return std::nullopt;
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::string> path_utf8_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return from_utf16(std::wstring_view(path.native()), true);
#else
  if (!is_well_formed_utf8(path.native())) return std::nullopt;
  return path.native();
#endif
}

std::string path_display_text(const std::filesystem::path& path) {
#ifdef _WIN32
  // With strict false, from_utf16 never returns none, so this dereference always has a value.
  return *from_utf16(std::wstring_view(path.native()), false);
#else
  return to_valid_utf8(path.native());
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::u16string path_to_utf16(const std::filesystem::path& path) {
#ifdef _WIN32
  const auto& native = path.native();
  return std::u16string(native.begin(), native.end());
#else
  return utf8_to_utf16_lossy(path.native());
#endif
}

std::string utf16_to_utf8_lossy(std::u16string_view text) { return *from_utf16(text, false); }

bool path_metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Any error, not-found included, gives false.
  return !ec && std::filesystem::exists(st);
}

}  // namespace orbilux
