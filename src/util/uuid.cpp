/*
 * Formats a Uuid's 16 bytes as lower-case hex and makes random version-4 ids, falling back to
 * std::random_device when kernel_random_bytes() reports failure.
 */
#include "util/uuid.h"

#include <random>

#include "util/hex.h"
#include "util/random_bytes.h"

namespace orbilux {

std::string Uuid::simple() const {
  std::string out;
  out.reserve(32);
  for (auto b : bytes) append_hex_byte(out, b);
  return out;
}

std::string Uuid::hyphenated() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex_byte(out, bytes[i]);
  }
  return out;
}

Uuid uuid_v4() {
  Uuid u;
  if (!kernel_random_bytes(u.bytes)) {
    // random_device has other ways in (the device file, the CPU's own).
    std::random_device rd;
    // Only the low 8 bits of each draw are kept.
    for (auto& b : u.bytes) b = static_cast<std::uint8_t>(rd());
  }
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return u;
}

}  // namespace orbilux
