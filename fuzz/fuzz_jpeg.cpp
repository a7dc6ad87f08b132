// Fuzzes the JPEG structure check: any bytes must give success or one of its failure
// texts, and the same verdict as the plain one-bit-at-a-time form of the check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "jpeg/jpeg_reference.h"
#include "jpeg/jpeg_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto result = orbilux::validate_jpeg(bytes);
  const std::string got = result.ok() ? std::string("ok") : result.error().message;
  const std::string want = orbilux::jpeg_reference::check(bytes);
  if (got != want) {
    std::fprintf(stderr, "validate_jpeg: \"%s\", plain check: \"%s\"\n", got.c_str(), want.c_str());
    std::abort();
  }
  return 0;
}
