// Fuzzes the strict JSON reader and the image record's reader: any bytes must give a
// record or a failure, and a record read back from either writer must be unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hubble/hubble_image.h"
#include "util/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = orbilux::parse_strict(text);
  if (!value) return 0;
  auto image = orbilux::deserialize_hubble_image(*value);
  if (!image) return 0;
  std::string compact, pretty;
  orbilux::serialize_hubble_image(*image, compact);
  orbilux::serialize_hubble_image_pretty(*image, pretty, 2);
  for (const std::string& out : {compact, pretty}) {
    auto back = orbilux::deserialize_hubble_image(std::string_view(out));
    if (!back || !(*back == *image)) std::abort();
  }
  return 0;
}
