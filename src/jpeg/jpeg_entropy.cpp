/*
 * Checks the entropy-coded data of a sequential JPEG scan without keeping any coefficients, and
 * finds markers in the bytes that follow. set_huffman_table turns a DHT table into
 * maxcode/valoffset form. build_huffman_lookup needs that form to fill the 9-bit lookup, and
 * decode_block reads through that lookup. decode_sequential_scan drives one JpegBitReader MCU by
 * MCU and checks restart markers between intervals. It returns the first fault, or the byte where
 * a byte-wise reader would stand, and its verdicts follow jpeg_reference.h.
 */
#include "jpeg/jpeg_entropy.h"

#include <algorithm>

namespace orbilux {

JpegError jpeg_error(const char* text) { return JpegError{std::string(text)}; }

// memchr jumps to each 0xFF, and after stuffing or RSTn the search resumes just past that code
// byte. In 12 FF 00 FF D3 34 FF FF FF C4 it passes two codes and returns 6, the first 0xFF of the
// last run.
std::size_t next_jpeg_marker(std::span<const std::uint8_t> data, std::size_t start) {
  const std::uint8_t* d = data.data();
  const std::size_t n = data.size();
  std::size_t p = start;
  while (p < n) {
    const void* hit = std::memchr(d + p, 0xFF, n - p);
    if (hit == nullptr) return n;
    const std::size_t run = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
    std::size_t q = run + 1;
    while (q < n && d[q] == 0xFF) ++q;
    if (q >= n) return n;
    const std::uint8_t c = d[q];
    if (c != 0x00 && (c < 0xD0 || c > 0xD7)) return run;
    p = q + 1;
  }
  return n;
}

// Codes of one length follow on from the last code, and the running code doubles between lengths.
// For counts {2,1}, length 1 gets codes 0 and 1 (maxcode 1, valoffset 0), the code becomes 4, and
// length 2 gets code 4 with valoffset 2 - 4 = -2. Since 4 does not fit in 2 bits, that value is
// never decoded.
void set_huffman_table(HuffmanTable& t, const std::uint8_t* counts, const std::uint8_t* values, int count) {
  t.values = values;
  t.count = count;
  t.counts[0] = 0;
  for (int l = 1; l <= 16; ++l) t.counts[l] = counts[l - 1];
  // Marks any earlier lookup as stale, since it was built from other counts.
  t.lookup_ready = false;
  std::int32_t code = 0;
  std::int32_t k = 0;
  t.maxcode[0] = -1;
  t.valoffset[0] = 0;
  for (int l = 1; l <= 16; ++l) {
    const int n = counts[l - 1];
    if (n != 0) {
      t.valoffset[l] = k - code;
      t.maxcode[l] = code + n - 1;
      code += n;
      k += n;
    } else {
      t.valoffset[l] = 0;
      t.maxcode[l] = -1;
    }
    code *= 2;
  }
}

void build_huffman_lookup(HuffmanTable& t, bool ac) {
  constexpr int BITS = HUFFMAN_LOOKUP_BITS;
  std::fill(t.lookup.begin(), t.lookup.end(), LOOKUP_SLOW);
  // Codes below the first code of length l were matched at a shorter length (the first
  // match wins) and codes of 2^l or more can never be read, so the ranges filled here
  // never overlap, even for tables whose counts overfill the code space.
  for (int l = 1; l <= BITS; ++l) {
    const int n = t.counts[l];
    if (n == 0) continue;
    // Codes of length l run from maxcode - n + 1 to maxcode; only those below 2^l fit in l bits.
    const std::int32_t first = t.maxcode[l] - n + 1;
    const std::int32_t last = std::min<std::int32_t>(t.maxcode[l], (1 << l) - 1);
    for (std::int32_t code = first; code <= last; ++code) {
      const std::uint32_t symbol = t.values[code + t.valoffset[l]];
      const std::uint32_t s = symbol & 0x0F;
      std::uint32_t entry = static_cast<std::uint32_t>(l) << 8 | symbol << 16;
      if (!ac) {
        // A DC value's bits follow its code, so a hit takes both at once: a 3-bit code for size 5
        // takes 8 bits.
        entry |= static_cast<std::uint32_t>(l) + s;
      } else if (symbol == 0x00) {
        entry |= static_cast<std::uint32_t>(l) | (LOOKUP_FLAG_NOT_VALUE | 64u) << 24;
      } else if (symbol == 0xF0) {
        entry |= static_cast<std::uint32_t>(l) | (LOOKUP_FLAG_NOT_VALUE | 16u) << 24;
      } else if (s != 0) {
        // Steps past the run of zeros and the coefficient itself: symbol 0x32 takes l + 2 bits and
        // steps k by 4.
        entry |= (static_cast<std::uint32_t>(l) + s) | ((symbol >> 4) + 1) << 24;
      } else {
        entry |= LOOKUP_SLOW;  // a corrupt symbol: the slow path reports it
      }
      // Every 9-bit index whose top l bits equal the code shares the entry: for l = 3 and code 5,
      // that is indices 320 to 383.
      const auto from = static_cast<std::ptrdiff_t>(code) << (BITS - l);
      const auto to = static_cast<std::ptrdiff_t>(code + 1) << (BITS - l);
      std::fill(t.lookup.begin() + from, t.lookup.begin() + to, entry);
    }
  }
  t.lookup_ready = true;
}

// The texts match the strings that jpeg_reference::check returns for the same faults; a value
// outside the enum gives "".
const char* scan_fault_text(ScanFault f) {
  switch (f) {
    case ScanFault::None:
      return "";
    case ScanFault::MissingRestart:
      return "missing JPEG restart marker";
    case ScanFault::MissingDcTable:
      return "missing DC Huffman table";
    case ScanFault::MissingAcTable:
      return "missing AC Huffman table";
    case ScanFault::DcScan:
      return "truncated JPEG DC scan";
    case ScanFault::DcValue:
      return "truncated JPEG DC value";
    case ScanFault::AcScan:
      return "truncated JPEG AC scan";
    case ScanFault::AcSymbol:
      return "corrupt JPEG AC symbol";
    case ScanFault::AcValue:
      return "truncated JPEG AC value";
  }
  return "";
}

namespace {

// A symbol whose code is longer than the lookup, or that the lookup leaves to the slow
// path; the entry already tells when the code length is known.
inline int slow_symbol(JpegBitReader& r, const HuffmanTable& t, std::uint32_t entry) {
  const int len = static_cast<int>((entry >> 8) & 0xFF);
  if (len != 0) {
    // The code itself runs past the bits held, so the data ended mid-code.
    if (len > r.bits) return -1;
    r.consume(len);
    return static_cast<int>((entry >> 16) & 0xFF);
  }
  // Length 0 means no code of up to 9 bits matches, so the search resumes at length 10.
  return decode_code_from_length(r, t, HUFFMAN_LOOKUP_BITS + 1);
}

inline ScanFault decode_block(JpegBitReader& r, const HuffmanTable& dc, const HuffmanTable& ac) {
  constexpr int SHIFT = 64 - HUFFMAN_LOOKUP_BITS;
  // A symbol takes at most 9 + 15 bits, so after this, take > bits happens only when the data has
  // ended or the entry is LOOKUP_SLOW.
  if (r.bits < 32) r.refill();
  std::uint32_t e = dc.lookup[r.buf >> SHIFT];
  int take = static_cast<int>(e & 0xFF);
  if (take <= r.bits) {
    r.consume(take);
  } else {
    // decode_code_from_length needs 16 bits held, or all that remain.
    if (r.bits < 16) r.refill();
    const int symbol = slow_symbol(r, dc, e);
    if (symbol < 0) return ScanFault::DcScan;
    const int s = symbol & 0x0F;
    if (s != 0 && !skip_bits(r, s)) return ScanFault::DcValue;
  }
  int k = 1;
  for (;;) {
    if (r.bits < 32) r.refill();
    e = ac.lookup[r.buf >> SHIFT];
    take = static_cast<int>(e & 0xFF);
    if (take <= r.bits) [[likely]] {
      // A whole symbol with its value bits; EOB steps past the block, ZRL by 16, and
      // only a symbol with a value may not land beyond index 63.
      r.consume(take);
      const std::uint32_t step = e >> 24;
      k += static_cast<int>(step & 0x7F);
      // From k = 60, a value with run 3 lands on 64 and ends the block cleanly, while run 4 lands
      // on 65 and gives AcValue. EOB and ZRL carry the flag, so overshooting with them is no
      // fault.
      if (k >= 64) return k > 64 && step < LOOKUP_FLAG_NOT_VALUE ? ScanFault::AcValue : ScanFault::None;
      continue;
    }
    if (r.bits < 16) r.refill();
    const int symbol = slow_symbol(r, ac, e);
    if (symbol < 0) return ScanFault::AcScan;
    // Symbol 0 is EOB.
    if (symbol == 0) return ScanFault::None;
    const int run = symbol >> 4;
    const int s = symbol & 0x0F;
    if (s == 0) {
      // Size 0 is valid only as ZRL (0xF0).
      if (run != 15) return ScanFault::AcSymbol;
      k += 16;
    } else {
      k += run + 1;
      if (k > 64 || !skip_bits(r, s)) return ScanFault::AcValue;
    }
    if (k >= 64) return ScanFault::None;
  }
}

}  // namespace

ScanOutcome decode_sequential_scan(std::span<const std::uint8_t> data, std::size_t start,
                                   std::span<const ScanPlanComponent> components, std::uint64_t mcus,
                                   std::uint32_t restart_interval) {
  JpegBitReader r(data, start);
  // Counts down before each MCU after the first; with interval 2 it reaches zero before MCUs 2, 4,
  // and so on, like k % Ri == 0 in the reference.
  std::uint32_t until_restart = restart_interval;
  std::uint32_t restarts = 0;
  for (std::uint64_t mcu = 0; mcu < mcus; ++mcu) {
    if (restart_interval != 0 && mcu != 0 && --until_restart == 0) {
      until_restart = restart_interval;
      // Starts from where a byte-wise reader stands, skips fill 0xFF bytes, and requires
      // RST0..RST7 in turn.
      std::size_t q = r.position();
      while (q < r.size && r.data[q] == 0xFF) ++q;
      if (q >= r.size || r.data[q] != 0xD0 + (restarts & 7)) return {ScanFault::MissingRestart, 0};
      ++restarts;
      // Drops the buffered bits, including the padding of the last byte, and reads on from just
      // after the marker.
      r.restart_at(q + 1);
    }
    for (const ScanPlanComponent& c : components) {
      // Tables are checked inside the MCU loop, so a scan of zero MCUs reports no missing table
      // and ends at start.
      if (c.dc == nullptr) return {ScanFault::MissingDcTable, 0};
      if (c.ac == nullptr) return {ScanFault::MissingAcTable, 0};
      for (std::uint32_t b = 0; b < c.blocks; ++b) {
        const ScanFault f = decode_block(r, *c.dc, *c.ac);
        if (f != ScanFault::None) return {f, 0};
      }
    }
  }
  return {ScanFault::None, r.position()};
}

}  // namespace orbilux
