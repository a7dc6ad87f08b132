// The entropy-coded side of the JPEG structure check: the bit reader over scan data,
// canonical Huffman tables, and the sequential scan decoder that validate_jpeg runs.
// All state belongs to one validate_jpeg call; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "jpeg/jpeg_validator.h"

namespace orbilux {

// An owned copy of one of the check's fixed failure texts.
JpegError jpeg_error(const char* text);

// Position of the next marker at or after `start`: the first 0xFF of a run of 0xFF
// bytes followed by a code other than 0x00 (stuffing) or 0xD0..0xD7 (restart), which
// are passed over; data.size() when there is none.
std::size_t next_jpeg_marker(std::span<const std::uint8_t> data, std::size_t start);

// Bits of entropy-coded data, most significant first, with 0xFF 0x00 (and 0xFF 0xFF ...
// 0x00) read as one 0xFF byte. A marker or the end of the data ends the bits.
// It looks up to eight bytes ahead, yet position() reports the byte a reader that loads
// one byte at a time would load next, which is what restart markers and the marker walk
// after a scan are judged from.
struct JpegBitReader {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t start = 0;  // where this stretch of scan data began (scan start or after a restart marker)
  std::size_t pos = 0;    // next byte not yet loaded into `buf`
  std::uint64_t buf = 0;  // loaded bits, left-aligned; below the `bits` valid ones only zeros or a
                          // prefix of the byte at `pos`
  int bits = 0;           // valid bits in `buf`
  bool ended = false;     // a marker or the end of the data stopped loading

  JpegBitReader(std::span<const std::uint8_t> bytes, std::size_t at)
      : data(bytes.data()), size(bytes.size()) {
    restart_at(at);
  }

  void restart_at(std::size_t at) {
    start = pos = at;
    buf = 0;
    bits = 0;
    ended = false;
  }

  // Loads bytes until more than 56 bits are held or the data ends.
  inline void refill() {
    if (ended) return;
    while (bits <= 56) {
      if (pos < size && size - pos >= 8) {  // not pos + 8 <= size: GCC 12 -O2 then fears a wrap
        std::uint64_t w;
        std::memcpy(&w, data + pos, 8);
        w = __builtin_bswap64(w);
        const std::uint64_t x = ~w;  // a 0xFF byte of w is a zero byte of x
        if (((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) == 0) {
          const int n = (64 - bits) >> 3;
          buf |= w >> bits;
          pos += static_cast<std::size_t>(n);
          bits += n * 8;
          return;
        }
      }
      if (pos >= size) {
        ended = true;
        return;
      }
      std::uint8_t b = data[pos];
      if (b == 0xFF) {
        std::size_t q = pos + 1;
        while (q < size && data[q] == 0xFF) ++q;
        if (q >= size || data[q] != 0x00) {  // end of data, or a marker: no more bits
          ended = true;
          return;
        }
        pos = q + 1;
      } else {
        ++pos;
      }
      buf |= static_cast<std::uint64_t>(b) << (56 - bits);
      bits += 8;
    }
  }

  std::uint32_t peek16() const { return static_cast<std::uint32_t>(buf >> 48); }
  void consume(int n) {
    buf <<= n;
    bits -= n;
  }

  // The byte a one-byte-at-a-time reader would load next: whole bytes still held in
  // `buf` were loaded ahead of need, so step back over them (a stuffed 0xFF counts as one).
  std::size_t position() const {
    std::size_t q = pos;
    for (int k = bits >> 3; k > 0; --k) {
      if (q - start >= 2 && data[q - 1] == 0x00 && data[q - 2] == 0xFF) {
        q -= 2;
        while (q > start && data[q - 1] == 0xFF) --q;
      } else {
        --q;
      }
    }
    return q;
  }
};

// Takes n (1 to 15) bits; false when the data ends first.
inline bool skip_bits(JpegBitReader& r, int n) {
  if (r.bits < n) {
    r.refill();
    if (r.bits < n) return false;
  }
  r.consume(n);
  return true;
}

inline constexpr int HUFFMAN_LOOKUP_BITS = 9;

// A canonical Huffman table as a DHT segment defines it (T.81 Annex C), plus a lookup
// of the first HUFFMAN_LOOKUP_BITS bits that the scan decoder builds before first use.
struct HuffmanTable {
  const std::uint8_t* values = nullptr;  // the segment's symbol values, in order (inside the file)
  int count = 0;
  std::array<std::uint8_t, 17> counts{};     // [l]: number of codes of length l
  std::array<std::int32_t, 17> maxcode{};    // [l]: largest code of length l, -1 for none
  std::array<std::int32_t, 17> valoffset{};  // [l]: index of first value of length l minus its code
  bool lookup_ready = false;
  // Entry layout: bits 0-7 the bits to take at once, code and value (LOOKUP_SLOW: the slow
  // path decides), 8-15 code length (0: no code within the lookup bits), 16-23 symbol,
  // 24-31 for AC tables the step of the coefficient index, with LOOKUP_FLAG_NOT_VALUE for
  // EOB (step 64) and ZRL (step 16).
  std::array<std::uint32_t, 1u << HUFFMAN_LOOKUP_BITS> lookup{};
};

inline constexpr std::uint32_t LOOKUP_SLOW = 0xFF;  // more than the reader ever holds
inline constexpr std::uint32_t LOOKUP_FLAG_NOT_VALUE = 0x80;

// Fills `t` from the sixteen code-length counts and the values that follow them.
void set_huffman_table(HuffmanTable& t, const std::uint8_t* counts, const std::uint8_t* values, int count);
// Builds the lookup for use as a DC (ac = false) or AC table.
void build_huffman_lookup(HuffmanTable& t, bool ac);

// The symbol of the code of `first` to 16 bits at the reader's position, or -1
// when the data ends or no code of those lengths matches. The reader holds at
// least 16 bits or all that is left.
inline int decode_code_from_length(JpegBitReader& r, const HuffmanTable& t, int first) {
  const std::uint32_t peek = r.peek16();
  for (int l = first; l <= 16; ++l) {
    const auto code = static_cast<std::int32_t>(peek >> (16 - l));
    if (code <= t.maxcode[l]) {
      if (l > r.bits) return -1;
      const std::int32_t index = code + t.valoffset[l];
      if (index < 0 || index >= t.count) return -1;
      r.consume(l);
      return t.values[index];
    }
  }
  return -1;
}

// One symbol, or -1 when the data ends or no code matches within 16 bits.
inline int decode_huffman_symbol(JpegBitReader& r, const HuffmanTable& t) {
  if (r.bits < 16) r.refill();
  return decode_code_from_length(r, t, 1);
}

// How a sequential scan's decoding ended.
enum class ScanFault : std::uint8_t {
  None,
  MissingRestart,
  MissingDcTable,
  MissingAcTable,
  DcScan,
  DcValue,
  AcScan,
  AcSymbol,
  AcValue,
};

const char* scan_fault_text(ScanFault f);

// One scan component as the decoder needs it: its tables (null when the selector is
// above 3 or the slot is empty) and its blocks per MCU.
struct ScanPlanComponent {
  const HuffmanTable* dc = nullptr;
  const HuffmanTable* ac = nullptr;
  std::uint32_t blocks = 1;
};

struct ScanOutcome {
  ScanFault fault = ScanFault::None;
  std::size_t end = 0;  // the bit reader's final position when fault is None
};

// Decodes `mcus` MCUs of a sequential scan starting at `start`, with a restart marker
// due before every `restart_interval`-th MCU (0: none).
ScanOutcome decode_sequential_scan(std::span<const std::uint8_t> data, std::size_t start,
                                   std::span<const ScanPlanComponent> components, std::uint64_t mcus,
                                   std::uint32_t restart_interval);

}  // namespace orbilux
