// Standard base64 (RFC 4648 alphabet, '=' padding required): update keys and
// signatures, preview data URLs, script hashes. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orbilux {

// Decodes `text` strictly: no blanks, no line breaks, the length a multiple of
// four, padding only at the end, unused bits zero. Fails with a text naming
// the offending byte and its offset.
Result<std::string, std::string> base64_decode(std::string_view text);

std::string base64_encode(std::string_view bytes);
inline std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace orbilux
