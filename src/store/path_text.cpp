/*
 * Converts paths to and from UTF-8 text. On Windows this means decoding UTF-16 here; elsewhere it
 * means checking or repairing the native bytes.
 */
#include "store/path_text.h"

#include "util/utf8.h"

#include <cstdint>
#include <cstring>
#include <system_error>

namespace orbilux {
namespace {

#ifdef _WIN32
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, or fails when strict.
std::optional<std::string> from_utf16(const std::wstring& w, bool strict) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(w[i]);
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() &&
        static_cast<std::uint16_t>(w[i + 1]) >= 0xDC00 && static_cast<std::uint16_t>(w[i + 1]) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return std::nullopt;
      out += kReplacement;
      continue;
    }
    append_utf8(out, c);
  }
  return out;
}
#endif

}  // namespace

std::optional<std::string> path_utf8_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return from_utf16(path.native(), true);
#else
  if (!is_well_formed_utf8(path.native())) return std::nullopt;
  return path.native();
#endif
}

std::string path_display_text(const std::filesystem::path& path) {
#ifdef _WIN32
  // Non-strict decoding never returns none, so the dereference always has a value.
  return *from_utf16(path.native(), false);
#else
  return to_valid_utf8(path.native());
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  // Built through u8string so the bytes are taken as UTF-8, not in the narrow system encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

bool path_metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  // An error, such as a broken link or no permission, counts as nothing there.
  return !ec && std::filesystem::exists(st);
}

}  // namespace orbilux
