// The JPEG structure check in its plainest form: one bit at a time, no look-ahead, no
// lookup tables. Too slow for the program; the tests and the fuzz target hold
// validate_jpeg to it, so every shortcut of the fast form must give the same verdict.
// Header-only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbilux::jpeg_reference {

namespace detail {

// A DHT slot: set once any DHT defined it, with the values copied out of the file and
// maxcode/valoffset as in HuffmanTable.
struct Table {
  bool set = false;
  std::vector<std::uint8_t> values;
  std::int32_t maxcode[17] = {};
  std::int32_t valoffset[17] = {};
};

struct Reader {
  const std::uint8_t* d;
  std::size_t n;
  std::size_t pos;
  // cur is the byte being read, left the number of its bits not yet taken, and pos the next byte
  // to load.
  std::uint8_t cur = 0;
  int left = 0;

  // Loads one byte; false at the end of the bits.
  bool load() {
    if (pos >= n) return false;
    std::uint8_t b = d[pos++];
    // 0xFF followed by any 0xFF fill and then 0x00 is one data byte 0xFF; followed by anything
    // else, it begins a marker.
    if (b == 0xFF) {
      if (pos >= n) return false;
      std::size_t q = pos;
      while (q < n && d[q] == 0xFF) ++q;
      if (q >= n) return false;
      if (d[q] != 0x00) {
        // Leaves pos on the last 0xFF before the marker code. Later loads then fail again, and the
        // restart check and marker search both start at a 0xFF.
        pos = q - 1;
        return false;
      }
      pos = q + 1;
    }
    cur = b;
    left = 8;
    return true;
  }
  int bit() {
    // Bits come most significant first; once the bits end, every call returns -1.
    if (left == 0 && !load()) return -1;
    --left;
    return (cur >> left) & 1;
  }
};

// Extends the code one bit at a time, and the first length whose maxcode covers it wins. With
// counts {2,1}, a leading 1 bit is code 1 ≤ maxcode[1] = 1 and yields values[1].
inline int decode(Reader& r, const Table& t) {
  std::int32_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    const int b = r.bit();
    if (b < 0) return -1;
    code = 2 * code + b;
    if (code <= t.maxcode[l]) {
      const std::int32_t index = code + t.valoffset[l];
      if (index < 0 || index >= static_cast<std::int32_t>(t.values.size())) return -1;
      return t.values[static_cast<std::size_t>(index)];
    }
  }
  return -1;
}

inline bool skip(Reader& r, int count) {
  for (int i = 0; i < count; ++i)
    if (r.bit() < 0) return false;
  return true;
}

// The byte-by-byte twin of next_jpeg_marker: stuffing and RST codes are passed over, and the first
// 0xFF of any other marker's run is returned.
inline std::size_t next_marker(const std::uint8_t* d, std::size_t n, std::size_t p) {
  for (;;) {
    while (p < n && d[p] != 0xFF) ++p;
    if (p >= n) return n;
    std::size_t q = p;
    while (q < n && d[q] == 0xFF) ++q;
    if (q >= n) return n;
    if (d[q] == 0x00 || (d[q] >= 0xD0 && d[q] <= 0xD7)) {
      p = q + 1;
      continue;
    }
    return p;
  }
}

}  // namespace detail

// "ok" or the failure text.
inline std::string check(std::span<const std::uint8_t> data) {
  using namespace detail;
  const std::uint8_t* d = data.data();
  const std::size_t n = data.size();
  // Data shorter than four bytes fails with the same text as a missing SOI.
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return "missing JPEG SOI marker";
  struct Comp {
    std::uint8_t id, h, v;
  };
  int kind = 0;  // 0 none, 1 sequential, 2 progressive
  // X and Y come from the last SOF and Ri from the last DRI; X and Y stay 0 until an SOF, which
  // the SOS check relies on.
  std::uint32_t X = 0, Y = 0, Ri = 0;
  std::vector<Comp> comps;
  bool scan_seen = false, final_seen = false;
  Table dc[4], ac[4];
  std::size_t p = 2;
  for (;;) {
    if (p >= n) return "incomplete JPEG bitstream";
    if (d[p] != 0xFF) return "truncated JPEG marker stream";
    std::size_t m = p;
    while (m < n && d[m] == 0xFF) ++m;
    if (m >= n) return "truncated JPEG marker";
    const std::uint8_t c = d[m];
    p = m + 1;
    // TEM and RST0..RST7 stand alone, with no length field.
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue;
    // EOI needs a scan seen, and for progressive frames a final scan as well.
    if (c == 0xD9) {
      if (!scan_seen) return "incomplete JPEG bitstream";
      if (kind == 2 && !final_seen) return "incomplete progressive JPEG";
      return "ok";
    }
    if (m + 3 > n) return "truncated JPEG segment length";
    // The length counts its own two bytes, so the payload is L - 2 bytes and the next marker is
    // expected at m + 1 + L.
    const std::size_t L = static_cast<std::size_t>(d[m + 1]) << 8 | d[m + 2];
    if (L < 2 || m + 1 + L > n) return "truncated JPEG segment body";
    const std::size_t e = m + 1 + L;
    const std::uint8_t* pl = d + m + 3;
    const std::size_t len = L - 2;
    p = e;
    // Only SOF0, SOF1 and SOF2 define the frame; other codes fall through as skipped segments. A
    // later SOF replaces the component list.
    if (c == 0xC0 || c == 0xC1 || c == 0xC2) {
      if (len < 6) return "invalid SOF header";
      kind = c == 0xC2 ? 2 : 1;
      const std::size_t nf = pl[5];
      // nf components of three bytes each follow the six header bytes.
      if (nf == 0 || 6 + 3 * nf > len) return "invalid SOF components";
      Y = static_cast<std::uint32_t>(pl[1]) << 8 | pl[2];
      X = static_cast<std::uint32_t>(pl[3]) << 8 | pl[4];
      comps.clear();
      for (std::size_t i = 0; i < nf; ++i) {
        const std::uint8_t hv = pl[7 + 3 * i];
        if ((hv >> 4) == 0 || (hv & 15) == 0) return "invalid sampling factor";
        comps.push_back(
            {pl[6 + 3 * i], static_cast<std::uint8_t>(hv >> 4), static_cast<std::uint8_t>(hv & 15)});
      }
    } else if (c == 0xC4) {
      std::size_t t = m + 3;
      // One DHT may hold several tables, each 17 bytes of class/slot and counts, then its values.
      while (t < e) {
        if (t + 17 > e) return "truncated DHT table";
        const int th = d[t] & 15;
        if (th > 3) return "invalid DHT symbols";
        // A high nibble of 0 picks the DC slot, any other the AC slot; defining a slot again
        // replaces its table.
        Table& tab = d[t] <= 0x0F ? dc[th] : ac[th];
        std::size_t s = 0;
        for (int i = 1; i <= 16; ++i) s += d[t + static_cast<std::size_t>(i)];
        if (t + 17 + s > e) return "invalid DHT symbols";
        tab.set = true;
        tab.values.assign(d + t + 17, d + t + 17 + s);
        std::int32_t code = 0, k = 0;
        for (int l = 1; l <= 16; ++l) {
          const int cnt = d[t + static_cast<std::size_t>(l)];
          if (cnt != 0) {
            tab.valoffset[l] = k - code;
            tab.maxcode[l] = code + cnt - 1;
            code += cnt;
            k += cnt;
          } else {
            tab.valoffset[l] = 0;
            tab.maxcode[l] = -1;
          }
          code *= 2;
        }
        t += 17 + s;
      }
    } else if (c == 0xDD) {
      if (len < 2) return "invalid DRI segment";
      Ri = static_cast<std::uint32_t>(pl[0]) << 8 | pl[1];
    } else if (c == 0xDA) {
      // An SOS before any SOF, or with a zero dimension, fails here.
      if (len < 4 || X == 0 || Y == 0) return "invalid SOS header";
      const std::size_t ns = pl[0];
      // Ns is followed by two bytes per component, then Ss, Se and Ah/Al.
      if (ns == 0 || 1 + 2 * ns + 3 > len) return "invalid SOS components";
      struct Sc {
        std::size_t comp;
        int td, ta;
      };
      std::vector<Sc> sc;
      for (std::size_t j = 0; j < ns; ++j) {
        const std::uint8_t cs = pl[1 + 2 * j];
        std::size_t found = comps.size();
        for (std::size_t i = 0; i < comps.size(); ++i)
          if (comps[i].id == cs) {
            found = i;
            break;
          }
        if (found == comps.size()) return "unknown SOS component";
        sc.push_back({found, pl[2 + 2 * j] >> 4, pl[2 + 2 * j] & 15});
      }
      const int se = pl[2 + 2 * ns];
      const int al = pl[3 + 2 * ns] & 15;
      // Progressive scan data is not decoded. The frame counts as complete once any scan reaches
      // Se 63 with Al 0, and the walk resumes at the next marker after the segment.
      if (kind == 2) {
        if (se == 63 && al == 0) final_seen = true;
        p = next_marker(d, n, e);
      } else {
        std::uint64_t hmax = 0, vmax = 0;
        for (const Comp& fc : comps) {
          hmax = fc.h > hmax ? fc.h : hmax;
          vmax = fc.v > vmax ? fc.v : vmax;
        }
        auto up = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
        std::uint64_t mcus;
        // A single-component scan has one block per MCU over that component's own area. At 64x48
        // with 4:2:0, luma alone gives 8 * 6 = 48 MCUs and a chroma component ceil(32/8) *
        // ceil(24/8) = 12, the same as an interleaved scan's ceil(64/16) * ceil(48/16).
        if (ns == 1) {
          const Comp& fc = comps[sc[0].comp];
          mcus = up(up(X * fc.h, hmax), 8) * up(up(Y * fc.v, vmax), 8);
        } else {
          mcus = up(X, 8 * hmax) * up(Y, 8 * vmax);
        }
        Reader r{d, n, e};
        std::uint32_t rst = 0;
        for (std::uint64_t k = 0; k < mcus; ++k) {
          // Before every Ri-th MCU, the partial byte is dropped and fill 0xFF bytes are skipped,
          // and then RSTn must follow, with n counting 0..7 in turn.
          if (Ri != 0 && k != 0 && k % Ri == 0) {
            r.left = 0;
            while (r.pos < n && d[r.pos] == 0xFF) ++r.pos;
            if (r.pos >= n || d[r.pos] != 0xD0 + (rst % 8)) return "missing JPEG restart marker";
            ++r.pos;
            ++rst;
          }
          for (const Sc& s : sc) {
            // Checked per block, so a scan with no MCUs needs no tables.
            if (s.td > 3 || !dc[s.td].set) return "missing DC Huffman table";
            if (s.ta > 3 || !ac[s.ta].set) return "missing AC Huffman table";
            const std::uint64_t blocks =
                ns == 1 ? 1 : static_cast<std::uint64_t>(comps[s.comp].h) * comps[s.comp].v;
            for (std::uint64_t b = 0; b < blocks; ++b) {
              const int dsym = decode(r, dc[s.td]);
              if (dsym < 0) return "truncated JPEG DC scan";
              if ((dsym & 15) != 0 && !skip(r, dsym & 15)) return "truncated JPEG DC value";
              int kk = 1;
              // EOB ends the block early. ZRL may step past 64, which ends the block without
              // fault, while a value landing past 64 fails.
              while (kk < 64) {
                const int sym = decode(r, ac[s.ta]);
                if (sym < 0) return "truncated JPEG AC scan";
                if (sym == 0) break;
                const int run = sym >> 4, size = sym & 15;
                if (size == 0) {
                  if (run != 15) return "corrupt JPEG AC symbol";
                  kk += 16;
                } else {
                  kk += run + 1;
                  if (kk > 64) return "truncated JPEG AC value";
                  if (!skip(r, size)) return "truncated JPEG AC value";
                }
              }
            }
          }
        }
        // Resumes at the next real marker after the scan data; if there is none, p is n and the
        // next pass reports an incomplete bitstream.
        p = next_marker(d, n, r.pos);
      }
      scan_seen = true;
    }
  }
}

}  // namespace orbilux::jpeg_reference
