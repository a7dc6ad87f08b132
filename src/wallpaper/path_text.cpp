/*
 * Converts path text between encodings: a path to UTF-16, by widening the native units on Windows
 * and decoding UTF-8 by hand on POSIX; and UTF-16 to UTF-8 through append_utf8. Both replace
 * invalid input with U+FFFD instead of failing.
 */
#include "wallpaper/path_text.h"

#include "util/utf8.h"

namespace orbilux {

std::u16string path_to_utf16(const std::filesystem::path& path) {
#ifdef _WIN32
  const auto& native = path.native();
  return std::u16string(native.begin(), native.end());
#else
  {
    // POSIX paths are bytes, read as UTF-8; invalid sequences become U+FFFD.
    const std::string& s = path.native();
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      char32_t c = 0xFFFD;
      // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
      // A continuation byte or a byte of 0xF8 or above gives 0, which becomes one U+FFFD.
      std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
      if (len == 1) {
        c = b;
      } else if (len > 1 && i + len <= s.size()) {
        // Keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
        char32_t v = b & (0x7F >> len);
        bool good = true;
        for (std::size_t k = 1; k < len; ++k) {
          const unsigned char t = static_cast<unsigned char>(s[i + k]);
          if ((t & 0xC0) != 0x80) { good = false; break; }
          v = (v << 6) | (t & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms, values above 0x10FFFF and surrogates are rejected. Then only the lead
        // byte is consumed, so C0 80 gives two U+FFFD: 0 is below 0x80, and 0x80 alone has length
        // 0.
        if (good && v >= kMin[len] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) c = v;
        else len = 1;
      } else {
        len = 1;
      }
      i += len;
      // Above the BMP, a surrogate pair is written. For example, U+1F600 gives 0xF600, then
      // 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
      if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else {
        out += static_cast<char16_t>(c);
      }
    }
    return out;
  }
#endif
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Only a high surrogate followed by a low one is combined. A lone surrogate of either kind
    // becomes U+FFFD, and the unit after it is read on its own.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace orbilux
