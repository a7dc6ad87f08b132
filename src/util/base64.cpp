/*
 * Encodes bytes to base64 and decodes it strictly, both through one alphabet. make_table builds at
 * compile time a reverse table from each byte to its 6-bit value, with -1 for any byte outside the
 * alphabet, '=' included. The decoder checks every symbol and where padding stands before it
 * checks the length. It then turns each group of four symbols into up to three bytes.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>

namespace orbilux {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto TABLE = make_table();

std::string invalid(const char* what, unsigned char c, std::size_t offset) {
  return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::string, std::string> base64_decode(std::string_view text) {
  // Symbols first, so a stray byte is named even in text of the wrong length.
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      // '=' may stand only in the last two places, and in the second-to-last only if the last is
      // '=' too; for "Zg=a" the '=' at offset 2 is refused.
      if (i + 2 < text.size() || (i + 2 == text.size() && text[i + 1] != '=')) {
        return err(invalid("Invalid padding symbol", c, i));
      }
      ++pad;
      continue;
    }
    if (TABLE[c] < 0) return err(invalid("Invalid symbol", c, i));
  }
  if (text.size() % 4 != 0) return err(std::string("Invalid input length."));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding can only be in the last group, so only that group uses fewer than four symbols.
    const std::size_t used = last ? 4 - pad : 4;
    if (used < 2) return err(std::string("Invalid padding."));
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      n <<= 6;
      if (k < used) n |= static_cast<std::uint32_t>(TABLE[static_cast<unsigned char>(text[i + k])]);
    }
    out.push_back(static_cast<char>(n >> 16));
    if (used > 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (used > 3) out.push_back(static_cast<char>(n & 0xFF));
    // Bits beyond the last byte must be zero, or two texts would decode alike.
    const std::uint32_t spare = used == 2 ? (n & 0xFFFF) : used == 3 ? (n & 0xFF) : 0;
    if (spare != 0) {
      const std::size_t at = i + used - 1;
      return err(invalid("Invalid last symbol", static_cast<unsigned char>(text[at]), at));
    }
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes gives four symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    // Example "f" (102): n >> 18 is 25 and (n >> 12) & 63 is 32, giving "Zg", and the two missing
    // bytes become "==".
    out.push_back(i + 1 < bytes.size() ? ALPHABET[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? ALPHABET[n & 63] : '=');
  }
  return out;
}

}  // namespace orbilux
