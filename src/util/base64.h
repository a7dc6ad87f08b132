// Standard base64 (RFC 4648 alphabet, '=' padding required), the encoding of the
// update key and of update signatures. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace orbilux {

// Decodes `text` strictly: no blanks, no line breaks, the length a multiple of
// four, padding only at the end, unused bits zero. Fails with a text naming
// the offending byte and its offset.
Result<std::string, std::string> base64_decode(std::string_view text);

std::string base64_encode(std::string_view bytes);

}  // namespace orbilux
