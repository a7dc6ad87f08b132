/*
 * Parses ZIP archives held in memory. read_zip_directory finds the end record by scanning back
 * from the end, checks its counts and offsets, and walks the central directory into ZipEntry
 * values. extract_zip_entry takes one of those entries and follows its local header offset to the
 * data. It returns the content stored or inflated with zlib, after matching sizes and the CRC-32.
 * Multi-byte fields are read little-endian through u16 and u32, and offsets are checked against
 * the archive size before they are read.
 */
#include "updater/zip_reader.h"

#include <zlib.h>

#include <cstring>

namespace orbilux {
namespace {

constexpr const char* BAD = "invalid Zip archive: ";

// Little-endian; the caller must keep at + 1 (at + 3 for u32) inside s.
std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | (static_cast<std::uint32_t>(u16(s, at + 2)) << 16);
}

std::string bad(const std::string& why) { return BAD + why; }

}  // namespace

Result<std::vector<ZipEntry>, std::string> read_zip_directory(std::string_view zip) {
  // The end record: 22 bytes plus a comment of up to 65535 bytes, searched from the end.
  if (zip.size() < 22) return err(bad("could not find the end of the central directory"));
  std::size_t eocd = std::string_view::npos;
  // The end record starts at most 22 + 65535 bytes before the end, so the scan stops there; a
  // 100-byte archive is scanned from offset 78 down to 0.
  const std::size_t lowest = zip.size() >= 22 + 65535 ? zip.size() - 22 - 65535 : 0;
  for (std::size_t at = zip.size() - 22 + 1; at-- > lowest;) {
    // A signature counts only where its comment length reaches exactly to the end, so a copy of
    // these bytes elsewhere is taken only if that length also fits.
    if (u32(zip, at) == 0x06054b50 && at + 22 + u16(zip, at + 20) == zip.size()) {
      eocd = at;
      break;
    }
  }
  if (eocd == std::string_view::npos) return err(bad("could not find the end of the central directory"));
  // Nonzero disk numbers mean an archive split into parts.
  if (u16(zip, eocd + 4) != 0 || u16(zip, eocd + 6) != 0)
    return err(std::string("multi-part Zip archives are not supported"));
  const std::uint16_t count = u16(zip, eocd + 10);
  const std::uint32_t dir_size = u32(zip, eocd + 12);
  const std::uint32_t dir_offset = u32(zip, eocd + 16);
  // Fields set to all ones mean the real values sit in Zip64 records, which are not read.
  if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
    return err(std::string("Zip64 archives are not supported"));
  }
  // Summed in 64 bits so offset plus size cannot wrap; the directory must end before the end
  // record.
  if (static_cast<std::uint64_t>(dir_offset) + dir_size > eocd)
    return err(bad("the central directory lies outside the archive"));

  std::vector<ZipEntry> entries;
  std::size_t at = dir_offset;
  const std::size_t end = dir_offset + dir_size;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Each entry's 46-byte fixed part must lie inside the directory before any of its fields is
    // read.
    if (at + 46 > end || u32(zip, at) != 0x02014b50) return err(bad("a central directory entry is damaged"));
    ZipEntry e;
    e.flags = u16(zip, at + 8);
    e.method = u16(zip, at + 10);
    e.crc32 = u32(zip, at + 16);
    e.compressed_size = u32(zip, at + 20);
    e.size = u32(zip, at + 24);
    const std::size_t name_len = u16(zip, at + 28);
    const std::size_t extra_len = u16(zip, at + 30);
    const std::size_t comment_len = u16(zip, at + 32);
    e.local_header_offset = u32(zip, at + 42);
    if (e.compressed_size == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.local_header_offset == 0xFFFFFFFF) {
      return err(std::string("Zip64 archives are not supported"));
    }
    if (at + 46 + name_len + extra_len + comment_len > end)
      return err(bad("a central directory entry is damaged"));
    e.name = std::string(zip.substr(at + 46, name_len));
    entries.push_back(std::move(e));
    // Steps past the fixed part and the three variable-length fields to the next entry.
    at += 46 + name_len + extra_len + comment_len;
  }
  return entries;
}

Result<std::string, std::string> extract_zip_entry(std::string_view zip, const ZipEntry& e,
                                                   std::uint64_t max_size) {
  // Bit 0 of the flags marks an encrypted entry.
  if (e.flags & 0x0001) return err("the archive entry " + e.name + " is encrypted");
  const std::uint64_t at = e.local_header_offset;
  if (at + 30 > zip.size() || u32(zip, at) != 0x04034b50)
    return err(bad("the local header of " + e.name + " is damaged"));
  // The local header has its own name and extra lengths, which may differ from the central
  // directory's, so the data offset is taken from these.
  const std::uint64_t data = at + 30 + u16(zip, at + 26) + u16(zip, at + 28);
  // The second test is a subtraction so that it cannot overflow.
  if (data > zip.size() || e.compressed_size > zip.size() - data)
    return err(bad("the data of " + e.name + " is cut short"));
  // Checked before anything is allocated from the stated size.
  if (e.size > max_size) return err("the archive entry " + e.name + " is too large");
  const std::string_view packed = zip.substr(data, e.compressed_size);

  std::string out;
  if (e.method == 0) {
    if (e.compressed_size != e.size) return err(bad("the sizes of " + e.name + " disagree"));
    out = std::string(packed);
  } else if (e.method == 8) {
    out.resize(e.size);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate without a zlib header, the form ZIP stores.
    if (inflateInit2(&z, -15) != Z_OK) return err(std::string("the decompressor could not be set up"));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    // One spare byte shows a stream that holds more than the stated size.
    char spare = 0;
    z.next_out = out.empty() ? reinterpret_cast<Bytef*>(&spare) : reinterpret_cast<Bytef*>(out.data());
    z.avail_out = out.empty() ? 1 : static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    // When the output is full but the stream's end was not yet reached, one more inflate into the
    // spare byte either finds the end without output or writes a byte, which makes total_out
    // exceed the stated size.
    if (rc == Z_BUF_ERROR && z.avail_out == 0 && !out.empty()) {
      z.next_out = reinterpret_cast<Bytef*>(&spare);
      z.avail_out = 1;
      rc = inflate(&z, Z_FINISH);
    }
    const std::uint64_t produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != e.size)
      return err(bad("the compressed data of " + e.name + " is damaged"));
  } else {
    return err("the archive entry " + e.name + " uses compression method " + std::to_string(e.method) +
               ", which is not supported");
  }
  // The CRC-32 is checked on the output of either method.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
  if (crc != e.crc32) return err(bad("the checksum of " + e.name + " does not match"));
  return out;
}

}  // namespace orbilux
