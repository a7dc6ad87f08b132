// Hex digits of bytes: the one table every writer of hex text uses.
#pragma once

#include <cstddef>
#include <string>

namespace orbilux {

inline constexpr char HEX_DIGITS[] = "0123456789abcdef";
inline constexpr char HEX_DIGITS_UPPER[] = "0123456789ABCDEF";

// Two digits of `b`, high nibble first; lower case unless `upper`.
inline void append_hex_byte(std::string& out, unsigned char b, bool upper = false) {
  const char* digits = upper ? HEX_DIGITS_UPPER : HEX_DIGITS;
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0x0F]);
}

// Lower-case hex of `size` bytes.
inline std::string hex_text(const unsigned char* bytes, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) append_hex_byte(out, bytes[i]);
  return out;
}

}  // namespace orbilux
