// Byte builders and a plain marker lister for the JPEG structure check's tests and
// fuzz seeds: hand-made segments, scans from bit strings, and edits of made files.
// Header-only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace orbilux::jpeg_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes drop_last(Bytes b, std::size_t n) {
  b.resize(b.size() - n);
  return b;
}

inline Bytes soi() { return {0xFF, 0xD8}; }
inline Bytes eoi() { return {0xFF, 0xD9}; }

// A marker segment: 0xFF, code, big-endian length, payload.
inline Bytes seg(std::uint8_t code, const Bytes& payload) {
  const std::size_t len = payload.size() + 2;
  Bytes out;
  out.reserve(len + 2);
  out.insert(out.end(),
             {0xFF, code, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len & 0xFF)});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A frame header; components are (id, H << 4 | V), Tq 0.
inline Bytes sof(std::uint8_t code, std::uint16_t height, std::uint16_t width,
                 const std::vector<std::pair<std::uint8_t, std::uint8_t>>& components) {
  Bytes p = {8,
             static_cast<std::uint8_t>(height >> 8),
             static_cast<std::uint8_t>(height & 0xFF),
             static_cast<std::uint8_t>(width >> 8),
             static_cast<std::uint8_t>(width & 0xFF),
             static_cast<std::uint8_t>(components.size())};
  for (const auto& [id, hv] : components) p.insert(p.end(), {id, hv, 0});
  return seg(code, p);
}

// A scan header; selectors are (component id, Td << 4 | Ta).
inline Bytes sos(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& selectors, std::uint8_t ss = 0,
                 std::uint8_t se = 63, std::uint8_t ah_al = 0) {
  Bytes p = {static_cast<std::uint8_t>(selectors.size())};
  for (const auto& [cs, t] : selectors) p.insert(p.end(), {cs, t});
  p.insert(p.end(), {ss, se, ah_al});
  return seg(0xDA, p);
}

// One table of a DHT payload: class/destination byte, sixteen counts (missing ones 0), values.
inline Bytes dht_table(std::uint8_t tc_th, const std::vector<std::uint8_t>& counts, const Bytes& values) {
  Bytes out = {tc_th};
  for (std::size_t i = 0; i < 16; ++i) out.push_back(i < counts.size() ? counts[i] : 0);
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

// Entropy-coded bytes from a string of '0' and '1', padded with 1 bits, 0xFF stuffed.
inline Bytes scan_bits(const std::string& bits) {
  Bytes out;
  int n = 0;
  unsigned byte = 0;
  auto put = [&](unsigned bit) {
    byte = byte << 1 | bit;
    if (++n == 8) {
      out.push_back(static_cast<std::uint8_t>(byte));
      if (byte == 0xFF) out.push_back(0x00);
      n = 0;
      byte = 0;
    }
  };
  for (char c : bits) put(c == '1' ? 1 : 0);
  while (n != 0) put(1);
  return out;
}

struct Marker {
  std::uint8_t code;
  std::size_t at;   // position of the 0xFF
  std::size_t end;  // end of the segment (after the code for markers without a length)
};

// The markers of a well-formed file in order, and after each SOS the entropy-coded data
// up to the next marker other than RSTn, which the walk skips.
struct Listing {
  std::vector<Marker> markers;
  std::vector<std::pair<std::size_t, std::size_t>> scans;  // [begin, end) of each scan's data
  std::vector<std::size_t> restarts;                       // positions of RST markers inside scans
};

inline Listing list_markers(const Bytes& d) {
  Listing l;
  std::size_t p = 2;
  while (p + 1 < d.size()) {
    while (p + 1 < d.size() && d[p] == 0xFF && d[p + 1] == 0xFF) ++p;
    const std::uint8_t code = d[p + 1];
    if (code == 0xD9) {
      l.markers.push_back({code, p, p + 2});
      break;
    }
    const std::size_t end = p + 2 + (static_cast<std::size_t>(d[p + 2]) << 8 | d[p + 3]);
    l.markers.push_back({code, p, end});
    p = end;
    if (code == 0xDA) {
      const std::size_t begin = p;
      while (p + 1 < d.size()) {
        if (d[p] == 0xFF && d[p + 1] != 0x00 && d[p + 1] != 0xFF) {
          if (d[p + 1] >= 0xD0 && d[p + 1] <= 0xD7) {
            l.restarts.push_back(p);
            p += 2;
            continue;
          }
          break;
        }
        ++p;
      }
      l.scans.emplace_back(begin, p);
    }
  }
  return l;
}

struct Span {
  std::size_t begin;
  std::size_t end;
};

inline std::vector<Span> scan_data_spans(const Bytes& d) {
  std::vector<Span> out;
  for (const auto& [b, e] : list_markers(d).scans) out.push_back({b, e});
  return out;
}

inline std::vector<std::size_t> restart_marker_positions(const Bytes& d) { return list_markers(d).restarts; }

inline std::size_t count_markers(const Bytes& d, std::uint8_t code) {
  std::size_t n = 0;
  for (const Marker& m : list_markers(d).markers) n += m.code == code;
  return n;
}

// The file without its segments of one code.
inline Bytes drop_segments(const Bytes& d, std::uint8_t code) {
  Bytes out(d.begin(), d.begin() + 2);
  std::size_t from = 2;
  for (const Marker& m : list_markers(d).markers) {
    if (m.code != code) continue;
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(from),
               d.begin() + static_cast<std::ptrdiff_t>(m.at));
    from = m.end;
  }
  out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(from), d.end());
  return out;
}

// The file with all its DHT tables in one segment, where the first DHT was.
inline Bytes merge_dht_segments(const Bytes& d) {
  Bytes tables;
  std::size_t first = 0;
  for (const Marker& m : list_markers(d).markers) {
    if (m.code != 0xC4) continue;
    if (first == 0) first = m.at;
    tables.insert(tables.end(), d.begin() + static_cast<std::ptrdiff_t>(m.at + 4),
                  d.begin() + static_cast<std::ptrdiff_t>(m.end));
  }
  if (first == 0) return d;
  Bytes without = drop_segments(d, 0xC4);
  const Bytes merged = seg(0xC4, tables);
  without.insert(without.begin() + static_cast<std::ptrdiff_t>(first), merged.begin(), merged.end());
  return without;
}

// The file with `n` fill bytes (0xFF) before every marker of the walk.
inline Bytes add_fill_bytes(const Bytes& d, std::size_t n) {
  Bytes out(d.begin(), d.begin() + 2);
  std::size_t from = 2;
  for (const Marker& m : list_markers(d).markers) {
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(from),
               d.begin() + static_cast<std::ptrdiff_t>(m.at));
    out.insert(out.end(), n, 0xFF);
    from = m.at;
  }
  out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(from), d.end());
  return out;
}

}  // namespace orbilux::jpeg_test
