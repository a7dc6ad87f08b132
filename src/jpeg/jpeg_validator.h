// The JPEG structure check: walks a JPEG file's marker segments and, for sequential
// frames, decodes every Huffman-coded block (coefficients are consumed, never computed),
// so a file cut short or damaged in its structure is refused before it is cached.
// A pure function of its input: call it from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "util/result.h"

namespace orbilux {

struct JpegError {
  std::string message;  // one of the check's fixed texts, e.g. "truncated JPEG AC scan"
};

// Success, or the first fault found. Reads only inside `data`, makes no copy of it,
// and takes time bounded by its size whatever the headers announce.
Result<void, JpegError> validate_jpeg(std::span<const std::uint8_t> data);

}  // namespace orbilux
