/*
 * Checks that a byte span is a structurally complete JPEG. validate_jpeg walks the marker segments
 * from SOI, storing frame headers, Huffman tables and the restart interval in one JpegFrame and
 * one TableSlots that last for the whole walk. Each SOS goes to read_scan: for a sequential frame
 * it works out the MCU count and a per-component plan, then hands the scan data to
 * decode_sequential_scan; for a progressive frame only the scan header is read. A scan sees only
 * the frame and tables read before it. The walk ends Ok at the first EOI after a scan, or with the
 * text of the first fault.
 */
#include "jpeg/jpeg_validator.h"

#include <algorithm>
#include <array>

#include "jpeg/jpeg_entropy.h"

namespace orbilux {
namespace {

enum class FrameKind : std::uint8_t { None, Sequential, Progressive };

// One frame component; after read_frame_header, h and v are 1 to 15, taken from the high and low
// nibble of the sampling byte.
struct JpegComponent {
  std::uint8_t id = 0;
  std::uint8_t h = 0;
  std::uint8_t v = 0;
};

// The running state of the marker walk.
struct JpegFrame {
  FrameKind kind = FrameKind::None;
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  // Only entries below component_count are filled; 255 slots fit any count that the one-byte Nf
  // can give.
  int component_count = 0;
  std::array<JpegComponent, 255> components{};
  std::array<std::int16_t, 256> first_with_id{};  // -1: no component has that id
  // The largest sampling factors in the frame; they start at 1 so they are always usable as
  // divisors.
  int h_max = 1;
  int v_max = 1;
  // Set by DRI and never reset by read_frame_header, so a DRI placed before the SOF still applies
  // to the frame's scans.
  std::uint16_t restart_interval = 0;
  // EOI passes only after some SOS; final_scan_seen is set only by a progressive scan with Se 63
  // and Al 0.
  bool scan_seen = false;
  bool final_scan_seen = false;
};

// Four destinations per class, because Th is checked to be 0..3. The *_set flags mark the slots a
// DHT has filled, and a later DHT for the same slot replaces the table.
struct TableSlots {
  std::array<HuffmanTable, 4> dc;
  std::array<HuffmanTable, 4> ac;
  std::array<bool, 4> dc_set{};
  std::array<bool, 4> ac_set{};
};

Err<JpegError> fail(const char* text) { return err(jpeg_error(text)); }

inline std::uint32_t be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

// Rounds up for b > 0; every caller passes 8 or 8 times a factor of at least 1.
inline std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Precision (pl[0]) is not read. Height and width are big-endian at pl+1 and pl+3, and the Nf
// triples start at pl+6; bytes after the last triple are ignored.
Result<void, JpegError> read_frame_header(JpegFrame& f, std::uint8_t code, const std::uint8_t* pl,
                                          std::size_t n) {
  if (n < 6) return fail("invalid SOF header");
  f.kind = code == 0xC2 ? FrameKind::Progressive : FrameKind::Sequential;
  const int nf = pl[5];
  if (nf == 0 || 6 + 3 * static_cast<std::size_t>(nf) > n) return fail("invalid SOF components");
  f.height = static_cast<std::uint16_t>(be16(pl + 1));
  f.width = static_cast<std::uint16_t>(be16(pl + 3));
  f.component_count = 0;
  // Reset so that a second SOF keeps no ids or maxima from the first. When two components share an
  // id, a scan selector finds the first one.
  f.first_with_id.fill(-1);
  f.h_max = 1;
  f.v_max = 1;
  for (int i = 0; i < nf; ++i) {
    const std::uint8_t id = pl[6 + 3 * i];
    const std::uint8_t hv = pl[7 + 3 * i];
    const int h = hv >> 4;
    const int v = hv & 0x0F;
    if (h == 0 || v == 0) return fail("invalid sampling factor");
    f.components[static_cast<std::size_t>(i)] = {id, static_cast<std::uint8_t>(h),
                                                 static_cast<std::uint8_t>(v)};
    if (f.first_with_id[id] < 0) f.first_with_id[id] = static_cast<std::int16_t>(i);
    f.h_max = std::max(f.h_max, h);
    f.v_max = std::max(f.v_max, v);
    ++f.component_count;
  }
  return Ok{};
}

// t and e are absolute offsets into d. Each table is a Tc/Th byte, sixteen counts, then as many
// symbols as the counts add up to; an empty payload defines nothing.
Result<void, JpegError> read_huffman_tables(TableSlots& slots, const std::uint8_t* d, std::size_t t,
                                            std::size_t e) {
  while (t < e) {
    // Even a single stray byte after the last table fails here instead of being ignored.
    if (t + 17 > e) return fail("truncated DHT table");
    const std::uint8_t tc_th = d[t];
    const int th = tc_th & 0x0F;
    if (th > 3) return fail("invalid DHT symbols");
    std::size_t total = 0;
    for (int i = 1; i <= 16; ++i) total += d[t + static_cast<std::size_t>(i)];
    if (t + 17 + total > e) return fail("invalid DHT symbols");
    // Only class 0 is DC; any nonzero Tc, 2 included, fills an AC slot.
    const bool is_dc = tc_th <= 0x0F;
    HuffmanTable& table =
        is_dc ? slots.dc[static_cast<std::size_t>(th)] : slots.ac[static_cast<std::size_t>(th)];
    set_huffman_table(table, d + t + 1, d + t + 17, static_cast<int>(total));
    (is_dc ? slots.dc_set : slots.ac_set)[static_cast<std::size_t>(th)] = true;
    t += 17 + total;
  }
  return Ok{};
}

// Reads a scan header at payload `pl` (n bytes) and its scan data from `e`; on success
// `next` is where the marker walk goes on.
Result<void, JpegError> read_scan(JpegFrame& f, TableSlots& slots, std::span<const std::uint8_t> data,
                                  const std::uint8_t* pl, std::size_t n, std::size_t e, std::size_t& next) {
  // The frame's default size is 0, so this also rejects an SOS before any SOF0-2 frame and the
  // scans of SOF3 or SOF9 frames, which are never read.
  if (n < 4 || f.width == 0 || f.height == 0) return fail("invalid SOS header");
  const int ns = pl[0];
  // The header needs Ns selector pairs plus Ss, Se and Ah/Al, so Ns = 2 needs 8 bytes.
  if (ns == 0 || 1 + 2 * static_cast<std::size_t>(ns) + 3 > n) return fail("invalid SOS components");
  std::array<ScanPlanComponent, 255> plan;
  std::array<std::uint8_t, 255> dc_sel{};
  std::array<std::uint8_t, 255> ac_sel{};
  std::array<std::int16_t, 255> frame_index{};
  for (int j = 0; j < ns; ++j) {
    const std::uint8_t cs = pl[1 + 2 * j];
    const std::uint8_t tdta = pl[2 + 2 * j];
    const std::int16_t index = f.first_with_id[cs];
    if (f.component_count == 0 || index < 0) return fail("unknown SOS component");
    frame_index[static_cast<std::size_t>(j)] = index;
    dc_sel[static_cast<std::size_t>(j)] = tdta >> 4;
    ac_sel[static_cast<std::size_t>(j)] = tdta & 0x0F;
  }
  const std::uint8_t se = pl[2 + 2 * ns];
  const std::uint8_t al = pl[3 + 2 * ns] & 0x0F;
  f.scan_seen = true;

  // Progressive scan data is not decoded. The walk resumes at the marker that next_jpeg_marker
  // finds from the end of the header.
  if (f.kind == FrameKind::Progressive) {
    if (se == 63 && al == 0) f.final_scan_seen = true;
    next = next_jpeg_marker(data, e);
    return Ok{};
  }

  std::uint64_t mcus;
  const std::uint64_t x = f.width;
  const std::uint64_t y = f.height;
  // A single-component scan is non-interleaved, with one block per MCU over that component's own
  // size. For 41 x 23 at 4:2:0, a chroma component has 21 x 12 samples, which gives 3 x 2 = 6
  // MCUs.
  if (ns == 1) {
    const JpegComponent& c = f.components[static_cast<std::size_t>(frame_index[0])];
    const std::uint64_t w = ceil_div(x * c.h, static_cast<std::uint64_t>(f.h_max));
    const std::uint64_t h = ceil_div(y * c.v, static_cast<std::uint64_t>(f.v_max));
    mcus = ceil_div(w, 8) * ceil_div(h, 8);
  } else {
    // In an interleaved scan each MCU covers 8*Hmax x 8*Vmax pixels: 41 x 23 with Hmax = Vmax = 2
    // gives 3 x 2 = 6 MCUs of H*V blocks per component.
    mcus = ceil_div(x, 8 * static_cast<std::uint64_t>(f.h_max)) *
           ceil_div(y, 8 * static_cast<std::uint64_t>(f.v_max));
  }
  for (int j = 0; j < ns; ++j) {
    const auto sj = static_cast<std::size_t>(j);
    const JpegComponent& c = f.components[static_cast<std::size_t>(frame_index[sj])];
    ScanPlanComponent& p = plan[sj];
    p.blocks = ns == 1 ? 1u : static_cast<std::uint32_t>(c.h) * c.v;
    const std::uint8_t td = dc_sel[sj];
    const std::uint8_t ta = ac_sel[sj];
    // The td <= 3 test comes first so the flag lookup stays in range. An unknown or unset selector
    // leaves the table null, which the tests expect to end as a missing-table fault.
    p.dc = td <= 3 && slots.dc_set[td] ? &slots.dc[td] : nullptr;
    p.ac = ta <= 3 && slots.ac_set[ta] ? &slots.ac[ta] : nullptr;
    // Lookups are built only for tables a sequential scan uses, and not again while lookup_ready
    // stays set.
    if (p.dc != nullptr && !p.dc->lookup_ready) build_huffman_lookup(slots.dc[td], false);
    if (p.ac != nullptr && !p.ac->lookup_ready) build_huffman_lookup(slots.ac[ta], true);
  }
  const ScanOutcome out = decode_sequential_scan(
      data, e, std::span<const ScanPlanComponent>(plan.data(), static_cast<std::size_t>(ns)), mcus,
      f.restart_interval);
  if (out.fault != ScanFault::None) return fail(scan_fault_text(out.fault));
  // The walk goes on from the next marker after the last data consumed, so stray bytes after the
  // final MCU are skipped.
  next = next_jpeg_marker(data, out.end);
  return Ok{};
}

}  // namespace

Result<void, JpegError> validate_jpeg(std::span<const std::uint8_t> data) {
  const std::uint8_t* d = data.data();
  const std::size_t size = data.size();
  // Four bytes is the least that can hold SOI and one more marker.
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return fail("missing JPEG SOI marker");

  JpegFrame frame;
  TableSlots slots;
  std::size_t p = 2;
  for (;;) {
    if (p >= size) return fail("incomplete JPEG bitstream");
    if (d[p] != 0xFF) return fail("truncated JPEG marker stream");
    // Any run of 0xFF fill bytes before the code is skipped; reaching the end inside the run is a
    // truncated marker.
    std::size_t m = p;
    while (m < size && d[m] == 0xFF) ++m;
    if (m >= size) return fail("truncated JPEG marker");
    const std::uint8_t code = d[m];
    p = m + 1;
    // TEM and RST0-7 have no length, so the walk moves on right after the code.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    // EOI ends the walk, and nothing after it is read.
    if (code == 0xD9) {
      if (!frame.scan_seen) return fail("incomplete JPEG bitstream");
      if (frame.kind == FrameKind::Progressive && !frame.final_scan_seen)
        return fail("incomplete progressive JPEG");
      return Ok{};
    }
    // Every other code, 0x00 and a second SOI included, is read as a segment whose two-byte length
    // counts itself. Length 2 is an empty payload, and e falls just past the segment.
    if (m + 3 > size) return fail("truncated JPEG segment length");
    const std::size_t length = be16(d + m + 1);
    if (length < 2 || m + 1 + length > size) return fail("truncated JPEG segment body");
    const std::size_t e = m + 1 + length;
    const std::uint8_t* payload = d + m + 3;
    const std::size_t n = length - 2;
    switch (code) {
      case 0xC0:
      case 0xC1:
      case 0xC2:
        if (auto r = read_frame_header(frame, code, payload, n); !r) return r;
        break;
      case 0xC4:
        if (auto r = read_huffman_tables(slots, d, m + 3, e); !r) return r;
        break;
      case 0xDD:
        // Only the first two payload bytes are read; any more are ignored.
        if (n < 2) return fail("invalid DRI segment");
        frame.restart_interval = static_cast<std::uint16_t>(be16(payload));
        break;
      case 0xDA: {
        // The scan sets p itself, because its data runs past the segment end e.
        std::size_t next = e;
        if (auto r = read_scan(frame, slots, data, payload, n, e, next); !r) return r;
        p = next;
        continue;
      }
      // APPn, COM, DQT and every other code are skipped by their length.
      default:
        break;
    }
    p = e;
  }
}

}  // namespace orbilux
