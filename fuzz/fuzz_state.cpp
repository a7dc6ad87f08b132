// Fuzzes the state file reader: any bytes must give a state or a failure (the
// start-up then takes the defaults), and a state read back from its own writer
// must be unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The start-up's own path from the text: the rejected-file rule and the clamps.
  (void)orbilux::inner_state_from_file(text);
  auto state = orbilux::deserialize_persisted_state(text);
  if (!state) return 0;
  // A path read from the file is valid Unicode, so the writer must take it.
  auto written = orbilux::serialize_persisted_state(*state);
  if (!written) std::abort();
  auto back = orbilux::deserialize_persisted_state(*written);
  if (!back || !(*back == *state)) std::abort();
  return 0;
}
