// A reader for ZIP archives as update packages wrap Windows installers in:
// the central directory, then each entry stored or deflated (zlib), its CRC-32
// checked. No ZIP64, no encryption, no multi-part archives: those fail with a
// text. Pure functions over the archive bytes: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orbilux {

struct ZipEntry {
  std::string name;          // as stored: '/'-separated; a folder's name ends in '/'
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;

  bool is_folder() const { return !name.empty() && name.back() == '/'; }
};

// The entries in the central directory's order.
Result<std::vector<ZipEntry>, std::string> read_zip_directory(std::string_view archive);

// One entry's content, at most `max_size` bytes.
Result<std::string, std::string> extract_zip_entry(std::string_view archive, const ZipEntry& entry,
                                                   std::uint64_t max_size);

}  // namespace orbilux
