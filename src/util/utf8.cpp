/*
 * Validates and repairs UTF-8 with one table-driven scan, sequence_length(), which the validator
 * and the repairer share; the other helpers assume valid text and decode it with decode_utf8_at().
 * utf8_to_utf16_lossy() repairs its input first for that reason, and trimming and collapsing test
 * each decoded code point against is_white_space().
 */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace orbilux {
namespace {

// Length of the well-formed sequence starting at p[0], or 0 when ill-formed; for an
// ill-formed one, `consumed` is the length of its maximal subpart (at least 1).
std::size_t sequence_length(const unsigned char* p, std::size_t avail, std::size_t& consumed) {
  const unsigned char b0 = p[0];
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // Second-byte bounds: E0 and F0 raise lo to exclude overlong forms, ED lowers hi to exclude
  // surrogates, and F4 lowers hi so nothing passes U+10FFFF; C0, C1 and F5 upward never start a
  // sequence.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= avail) return 0;
    const unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    // consumed grows with each accepted byte, so E0 A0 41 fails at its third byte with consumed 2:
    // the repair emits one U+FFFD for E0 A0, then reads 41 afresh.
    consumed = i + 1;
  }
  return need;
}

bool all_ascii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  // A set top bit in any of the 8 bytes marks a non-ASCII byte; memcpy reads the word whatever the
  // input's alignment.
  return (w & 0x8080808080808080ull) == 0;
}

}  // namespace

bool is_well_formed_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of eight ASCII bytes skip the per-byte table; any other byte goes through
    // sequence_length().
    if (n - i >= 8 && all_ascii8(p + i)) {
      i += 8;
      continue;
    }
    std::size_t consumed;
    const std::size_t len = sequence_length(p + i, n - i, consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  // Well-formed input returns early as a plain copy.
  if (is_well_formed_utf8(bytes)) return std::string(bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n + 16);
  std::size_t i = 0;
  while (i < n) {
    std::size_t consumed;
    const std::size_t len = sequence_length(p + i, n - i, consumed);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing by consumed rather than 1 turns each maximal subpart into a single replacement
      // character.
      i += consumed;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t avail = text.size() - pos;
  const unsigned char b0 = p[0];
  const std::size_t len = b0 < 0xC0 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (len == 1 || len > avail) {  // ASCII, or (on invalid input) a stray byte
    out = b0;
    return 1;
  }
  // 0x7F >> len keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4; C2
  // A0 gives (0x02 << 6) | 0x20 = 0xA0.
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
  out = c;
  return len;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    const std::size_t len = decode_utf8_at(text, begin, c);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    decode_utf8_at(text, start, c);
    if (!is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    const std::size_t len = decode_utf8_at(text, i, c);
    if (is_white_space(c)) {
      // White_Space only sets a pending space, and only after some output, so leading runs vanish
      // and trailing ones are never written: "  a \t b " becomes "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(text.data() + i, len);
    }
    i += len;
  }
  return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view bytes) {
  // Repaired first because decode_utf8_at() assumes valid input.
  const std::string text = to_valid_utf8(bytes);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += decode_utf8_at(text, i, c);
    if (c >= 0x10000) {
      // For U+1F600: c - 0x10000 = 0xF600, high 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 =
      // 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace orbilux
