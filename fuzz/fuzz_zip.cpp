// Fuzzes the ZIP reader that unpacks Windows installers: the directory, then
// every entry (at most 1 MiB each). No crash, no read outside the input; an
// entry that extracts has exactly its stated size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view zip(reinterpret_cast<const char*>(data), size);
  auto entries = orbilux::read_zip_directory(zip);
  if (!entries) return 0;
  for (const auto& e : *entries) {
    auto content = orbilux::extract_zip_entry(zip, e, 1u << 20);
    if (content && content->size() != e.size) std::abort();
  }
  return 0;
}
