/*
 * Tests validate_jpeg in three ways. Hand-built files must each give one expected fixed text, and
 * the plain jpeg_reference check must give the same text. Files made by make_test_jpeg must pass
 * whole and fail with a scan text when cut anywhere in their scan data. Random edits of those
 * files must get exactly the plain check's verdict. The jpeg_test builders make the bytes, and
 * check turns each Result into one string to compare.
 */
#include "jpeg/jpeg_validator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "jpeg/jpeg_reference.h"
#include "jpeg/jpeg_test_images.h"
#include "jpeg/jpeg_test_support.h"

namespace orbilux {
namespace {

using jpeg_test::make_test_jpeg;
using jpeg_test::TestJpegOptions;
using namespace orbilux::jpeg_test;  // NOLINT: byte builders

// Returning "ok" or the error text lets one string comparison cover both outcomes, so
// Case.expected can hold either.
std::string check(const Bytes& b) {
  auto r = validate_jpeg(b);
  return r.ok() ? std::string("ok") : r.error().message;
}

// --- Hand-made files -------------------------------------------------------------

// DC table 0: '0' -> size 0, '1' -> size 15.
Bytes dc_table() { return dht_table(0x00, {2}, {0x00, 0x0F}); }
// AC table 0, eight 3-bit codes in this order:
// '000' EOB, '001' ZRL, '010' 0x21, '011' 0x10 (corrupt), '100' 0x01, '101' 0xD1, '110' 0xB1, '111' 0x41.
Bytes ac_table() { return dht_table(0x10, {0, 0, 8}, {0x00, 0xF0, 0x21, 0x10, 0x01, 0xD1, 0xB1, 0x41}); }

// A grey frame of w x h with both tables and one scan holding `bits`.
Bytes grey_file(std::uint16_t w, std::uint16_t h, const std::string& bits,
                const Bytes& extra_before_scan = {}) {
  // With these tables, "0000" is one whole 8x8 block: DC code '0' (size 0), then AC '000' (EOB).
  // scan_bits pads it to the byte 0x0F.
  return cat({soi(), sof(0xC0, h, w, {{1, 0x11}}), seg(0xC4, cat({dc_table(), ac_table()})),
              extra_before_scan, sos({{1, 0x00}}), scan_bits(bits), eoi()});
}

// One hand-made file and the exact text that both checks must give for it.
struct Case {
  const char* name;
  Bytes data;
  const char* expected;
};

// The shared pieces describe one 8 x 8 grey MCU; each case puts one fault before or among them.
std::vector<Case> hand_cases() {
  // Height and width 8 with one component (id 1, H = V = 1) make exactly one MCU of one block.
  const Bytes frame = sof(0xC0, 8, 8, {{1, 0x11}});
  const Bytes tables = seg(0xC4, cat({dc_table(), ac_table()}));
  const Bytes scan = cat({sos({{1, 0x00}}), scan_bits("0000")});
  std::vector<std::uint8_t> long_code(16, 0);
  long_code[15] = 1;  // one code of 16 bits: sixteen 0 bits
  // Some traces. In 'DC value bits missing', DC code '1' asks for 15 bits but the padding leaves
  // only 7. In 'no code matches within 16 bits', DC '0' is followed by fifteen 0 bits and a 1,
  // which fits no AC code. In 'restart marker inside the data without DRI', the first of two
  // blocks decodes, the padding 1s read as DC '1' needing 15 bits, and RST0 ends the data. In
  // 'five components interleaved', one MCU holds five 4-bit blocks; 16 bits leave one block short.
  return {
      {"minimal sound file", grey_file(8, 8, "0000"), "ok"},
      {"three bytes", {0xFF, 0xD8, 0xFF}, "missing JPEG SOI marker"},
      {"no SOI", {0xFF, 0xD9, 0xFF, 0xD9}, "missing JPEG SOI marker"},
      {"empty", {}, "missing JPEG SOI marker"},
      {"EOI before any scan", {0xFF, 0xD8, 0xFF, 0xD9}, "incomplete JPEG bitstream"},
      {"ends after a segment", cat({soi(), frame}), "incomplete JPEG bitstream"},
      {"garbage where a marker must begin", cat({soi(), Bytes{0x12, 0xFF, 0xD9}}),
       "truncated JPEG marker stream"},
      {"fill bytes reach the end", cat({soi(), frame, Bytes{0xFF, 0xFF, 0xFF}}), "truncated JPEG marker"},
      {"last byte 0xFF", cat({soi(), seg(0xE0, {}), Bytes{0xFF}}), "truncated JPEG marker"},
      {"one length byte", cat({soi(), Bytes{0xFF, 0xE0, 0x00}}), "truncated JPEG segment length"},
      {"length below two", cat({soi(), Bytes{0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}}),
       "truncated JPEG segment body"},
      {"segment past the end", cat({soi(), Bytes{0xFF, 0xFE, 0x00, 0x10, 0x41}}),
       "truncated JPEG segment body"},
      {"second SOI is a segment with a length", cat({soi(), Bytes{0xFF, 0xD8, 0xFF, 0xD8}}),
       "truncated JPEG segment body"},
      {"second SOI with a sound length is skipped",
       cat({soi(), seg(0xD8, {0xAB}), frame, tables, scan, eoi()}), "ok"},
      {"marker code 0x00 opens a segment", cat({soi(), seg(0x00, {}), frame, tables, scan, eoi()}), "ok"},
      {"TEM and stray RST markers between segments",
       cat({soi(), Bytes{0xFF, 0x01, 0xFF, 0xD3}, frame, tables, scan, eoi()}), "ok"},
      {"fill bytes before markers",
       cat({soi(), Bytes{0xFF, 0xFF, 0xFF}, frame, Bytes{0xFF, 0xFF}, tables, scan, Bytes{0xFF}, eoi()}),
       "ok"},
      {"unknown APP, COM, DQT segments skipped",
       cat({soi(), seg(0xE1, {1, 2, 3}), seg(0xFE, {}), seg(0xDB, {0}), frame, tables, scan, eoi()}), "ok"},
      {"SOF payload of five bytes", cat({soi(), seg(0xC0, {8, 0, 8, 0, 8})}), "invalid SOF header"},
      {"SOF with no components", cat({soi(), seg(0xC0, {8, 0, 8, 0, 8, 0})}), "invalid SOF components"},
      {"SOF too short for its components", cat({soi(), seg(0xC1, {8, 0, 8, 0, 8, 2, 1, 0x11, 0})}),
       "invalid SOF components"},
      {"sampling factor H = 0", cat({soi(), sof(0xC0, 8, 8, {{1, 0x01}})}), "invalid sampling factor"},
      {"sampling factor V = 0", cat({soi(), sof(0xC2, 8, 8, {{1, 0x11}, {2, 0x20}})}),
       "invalid sampling factor"},
      {"precision 12 is not read",
       cat({soi(), seg(0xC0, {12, 0, 8, 0, 8, 1, 1, 0x11, 0}), tables, scan, eoi()}), "ok"},
      {"bytes after the last SOF component ignored",
       cat({soi(), seg(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0, 9, 9}), tables, scan, eoi()}), "ok"},
      {"DHT shorter than a table", cat({soi(), seg(0xC4, Bytes(16, 0))}), "truncated DHT table"},
      {"DHT with a stray byte after its table", cat({soi(), seg(0xC4, cat({dc_table(), Bytes{0x00}}))}),
       "truncated DHT table"},
      {"DHT with 16 stray bytes after two tables",
       cat({soi(), seg(0xC4, cat({dc_table(), ac_table(), Bytes(16, 0)}))}), "truncated DHT table"},
      {"DHT destination 4", cat({soi(), seg(0xC4, dht_table(0x04, {0, 2}, {0, 1}))}), "invalid DHT symbols"},
      {"DHT symbols past the segment",
       cat({soi(), seg(0xC4, drop_last(dht_table(0x00, {0, 3}, {0, 1, 2}), 1))}), "invalid DHT symbols"},
      {"empty DHT defines nothing", cat({soi(), seg(0xC4, {}), frame, tables, scan, eoi()}), "ok"},
      {"DHT class 2 is an AC table",
       cat({soi(), frame,
            seg(0xC4, cat({dc_table(),
                           dht_table(0x21, {0, 0, 8}, {0x00, 0xF0, 0x21, 0x10, 0x01, 0xD1, 0xB1, 0x41})})),
            sos({{1, 0x01}}), scan_bits("0000"), eoi()}),
       "ok"},
      {"DRI with one byte", cat({soi(), seg(0xDD, {0})}), "invalid DRI segment"},
      {"DRI with extra bytes", cat({soi(), seg(0xDD, {0, 0, 7}), frame, tables, scan, eoi()}), "ok"},
      {"SOS before any frame", cat({soi(), tables, scan, eoi()}), "invalid SOS header"},
      {"SOS after an SOF3 frame only", cat({soi(), sof(0xC3, 8, 8, {{1, 0x11}}), tables, scan, eoi()}),
       "invalid SOS header"},
      {"SOS after an SOF9 frame only", cat({soi(), sof(0xC9, 8, 8, {{1, 0x11}}), tables, scan, eoi()}),
       "invalid SOS header"},
      {"SOS in a frame of width 0", cat({soi(), sof(0xC0, 8, 0, {{1, 0x11}}), tables, scan, eoi()}),
       "invalid SOS header"},
      {"SOS in a frame of height 0", cat({soi(), sof(0xC0, 0, 8, {{1, 0x11}}), tables, scan, eoi()}),
       "invalid SOS header"},
      {"SOS payload of three bytes", cat({soi(), frame, tables, seg(0xDA, {1, 1, 0})}), "invalid SOS header"},
      {"SOS with no components", cat({soi(), frame, tables, seg(0xDA, {0, 0, 63, 0})}),
       "invalid SOS components"},
      {"SOS too short for its selectors", cat({soi(), frame, tables, seg(0xDA, {2, 1, 0, 0, 63, 0})}),
       "invalid SOS components"},
      {"SOS names no frame component",
       cat({soi(), frame, tables, sos({{9, 0x00}}), scan_bits("0000"), eoi()}), "unknown SOS component"},
      {"scan uses a DC table defined only after it",
       cat({soi(), frame, seg(0xC4, ac_table()), scan, seg(0xC4, dc_table()), eoi()}),
       "missing DC Huffman table"},
      {"scan uses an AC table defined only after it",
       cat({soi(), frame, seg(0xC4, dc_table()), scan, seg(0xC4, ac_table()), eoi()}),
       "missing AC Huffman table"},
      {"DC selector above 3", cat({soi(), frame, tables, sos({{1, 0x40}}), scan_bits("0000"), eoi()}),
       "missing DC Huffman table"},
      {"AC selector above 3", cat({soi(), frame, tables, sos({{1, 0x04}}), scan_bits("0000"), eoi()}),
       "missing AC Huffman table"},
      {"DC slot 1 empty", cat({soi(), frame, tables, sos({{1, 0x10}}), scan_bits("0000"), eoi()}),
       "missing DC Huffman table"},
      {"DC counts overfill the code space",
       cat({soi(), frame, seg(0xC4, cat({dht_table(0x00, {3}, {0x00, 0x0F, 0x05}), ac_table()})), scan,
            eoi()}),
       "ok"},
      {"codes pushed beyond their length never match",
       cat({soi(), frame, seg(0xC4, cat({dht_table(0x00, {2, 1}, {0x00, 0x0F, 0x00}), ac_table()})),
            sos({{1, 0x00}}), Bytes{0x00, 0x00, 0x3F}, eoi()}),
       "ok"},
      {"table without codes",
       cat({soi(), frame, seg(0xC4, cat({dht_table(0x00, {}, {}), ac_table()})), scan, eoi()}),
       "truncated JPEG DC scan"},
      {"16-bit EOB code",
       cat({soi(), frame, seg(0xC4, cat({dc_table(), dht_table(0x10, long_code, {0x00})})), sos({{1, 0x00}}),
            scan_bits(std::string(17, '0')), eoi()}),
       "ok"},
      {"no code matches within 16 bits",
       cat({soi(), frame, seg(0xC4, cat({dc_table(), dht_table(0x10, long_code, {0x00})})), sos({{1, 0x00}}),
            scan_bits(std::string(16, '0') + "1"), eoi()}),
       "truncated JPEG AC scan"},
      {"scan data empty", cat({soi(), frame, tables, sos({{1, 0x00}}), eoi()}), "truncated JPEG DC scan"},
      {"DC value bits missing", grey_file(8, 8, "1"), "truncated JPEG DC value"},
      // DC '0', ZRL, ZRL, 0x01 with its bit, ZRL (k = 50), then two bits of a 3-bit code.
      {"AC symbols run out", cat({soi(), frame, tables, sos({{1, 0x00}}), Bytes{0x13, 0x04}, eoi()}),
       "truncated JPEG AC scan"},
      {"AC symbol 0x10", grey_file(8, 8, "0011"), "corrupt JPEG AC symbol"},
      // 1 + 3 ZRL = 49, 0xB1 -> 61, 0x01 -> 62, 0x21 -> 65: a coefficient at index 64.
      {"coefficient at index 64",
       grey_file(8, 8,
                 "0"
                 "001001001"
                 "1100"
                 "1000"
                 "0100"),
       "truncated JPEG AC value"},
      // 0xB1 -> 61, 0x21 -> 64: the block is full and ends without EOB.
      {"coefficient at index 63 ends the block",
       grey_file(8, 8,
                 "0"
                 "001001001"
                 "1100"
                 "0100"),
       "ok"},
      // 49, 0x01 -> 50, ZRL -> 66: ends the block.
      {"ZRL at 50 ends the block",
       grey_file(8, 8,
                 "0"
                 "001001001"
                 "1000"
                 "001"),
       "ok"},
      // DC '0', 0x41 with its bit (k = 6), then 0x01 without its value bit.
      {"AC value bits missing", cat({soi(), frame, tables, sos({{1, 0x00}}), Bytes{0x7C}, eoi()}),
       "truncated JPEG AC value"},
      {"no marker after the scan", cat({soi(), frame, tables, scan}), "incomplete JPEG bitstream"},
      {"bytes after the scan data skipped up to the marker",
       cat({soi(), frame, tables, scan, Bytes{0x12, 0x34, 0xFF, 0x00, 0xFF, 0xD5}, eoi()}), "ok"},
      {"bytes after EOI ignored", cat({grey_file(8, 8, "0000"), Bytes{0x00, 0xFF, 0x12}}), "ok"},
      // Two blocks, one per MCU, with an RST0 between them.
      {"restart markers with DRI",
       cat({soi(), seg(0xDD, {0, 1}), sof(0xC0, 8, 16, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            scan_bits("0000"), Bytes{0xFF, 0xD0}, scan_bits("0000"), eoi()}),
       "ok"},
      {"restart marker without its 0xFF",
       cat({soi(), seg(0xDD, {0, 1}), sof(0xC0, 8, 16, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            scan_bits("0000"), Bytes{0xD0}, scan_bits("0000"), eoi()}),
       "ok"},
      {"restart marker after the last MCU",
       cat({soi(), seg(0xDD, {0, 1}), sof(0xC0, 8, 16, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            scan_bits("0000"), Bytes{0xFF, 0xD0}, scan_bits("0000"), Bytes{0xFF, 0xD1}, eoi()}),
       "ok"},
      {"wrong restart number",
       cat({soi(), seg(0xDD, {0, 1}), sof(0xC0, 8, 16, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            scan_bits("0000"), Bytes{0xFF, 0xD1}, scan_bits("0000"), eoi()}),
       "missing JPEG restart marker"},
      {"restart marker missing",
       cat({soi(), seg(0xDD, {0, 1}), sof(0xC0, 8, 16, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            scan_bits("00000000"), eoi()}),
       "missing JPEG restart marker"},
      {"data ends where a restart is due",
       cat({soi(), seg(0xDD, {0, 1}), sof(0xC0, 8, 16, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            scan_bits("0000"), Bytes{0xFF, 0xFF}}),
       "missing JPEG restart marker"},
      {"restart marker inside the data without DRI",
       cat({soi(), sof(0xC0, 8, 16, {{1, 0x11}}), tables, sos({{1, 0x00}}), scan_bits("0000"),
            Bytes{0xFF, 0xD0}, scan_bits("0000"), eoi()}),
       "truncated JPEG DC value"},
      // 0xFF 0x00 and 0xFF 0xFF 0x00 each give one data byte 0xFF: DC '1' + fifteen 1 bits.
      {"stuffed 0xFF",
       cat({soi(), sof(0xC0, 8, 8, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            Bytes{0xFF, 0x00, 0xFF, 0x00, 0x1F}, eoi()}),
       "ok"},
      {"stuffed 0xFF after fill bytes",
       cat({soi(), sof(0xC0, 8, 8, {{1, 0x11}}), tables, sos({{1, 0x00}}),
            Bytes{0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x1F}, eoi()}),
       "ok"},
      {"five components interleaved",
       cat({soi(), sof(0xC0, 8, 8, {{1, 0x11}, {2, 0x11}, {3, 0x11}, {4, 0x11}, {5, 0x11}}), tables,
            sos({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}), scan_bits(std::string(20, '0')), eoi()}),
       "ok"},
      {"five components, one block short",
       cat({soi(), sof(0xC0, 8, 8, {{1, 0x11}, {2, 0x11}, {3, 0x11}, {4, 0x11}, {5, 0x11}}), tables,
            sos({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}), Bytes{0x00, 0x00}, eoi()}),
       "truncated JPEG DC scan"},
      {"a component named twice",
       cat({soi(), sof(0xC0, 8, 8, {{1, 0x11}, {2, 0x11}}), tables, sos({{1, 0}, {1, 0}}),
            scan_bits("00000000"), eoi()}),
       "ok"},
      {"progressive without a final scan",
       cat({soi(), sof(0xC2, 8, 8, {{1, 0x11}}), sos({{1, 0x00}}, 0, 0, 0), Bytes{0x12}, eoi()}),
       "incomplete progressive JPEG"},
      {"progressive with Se 63 but Al 1",
       cat({soi(), sof(0xC2, 8, 8, {{1, 0x11}}), sos({{1, 0x00}}, 1, 63, 0x01), Bytes{0x12}, eoi()}),
       "incomplete progressive JPEG"},
      {"progressive final scan data not decoded",
       cat({soi(), sof(0xC2, 8, 8, {{1, 0x11}}), sos({{1, 0x44}}, 1, 63, 0x10), Bytes{0xFF, 0x00, 0x99},
            eoi()}),
       "ok"},
      {"progressive scan without tables passes the walk",
       cat({soi(), sof(0xC2, 8, 8, {{1, 0x11}}), sos({{1, 0x00}}, 0, 63, 0), eoi()}), "ok"},
      {"bytes after EOI are not read", cat({soi(), frame, tables, scan, eoi(), Bytes{0xFF, 0xDA}}), "ok"},
  };
}

// Each case must get the same text from the fast check and from the plain reference check.
TEST(ValidateJpeg, HandMadeFiles) {
  for (const Case& c : hand_cases()) {
    EXPECT_EQ(check(c.data), c.expected) << c.name;
    EXPECT_EQ(jpeg_reference::check(c.data), c.expected) << c.name << " (plain check)";
  }
}

TEST(ValidateJpeg, HandMadeFilesReachEveryFailureText) {
  const std::set<std::string> texts = {
      "missing JPEG SOI marker",       "truncated JPEG marker stream", "truncated JPEG marker",
      "truncated JPEG segment length", "truncated JPEG segment body",  "invalid SOF header",
      "invalid SOF components",        "invalid sampling factor",      "truncated DHT table",
      "invalid DHT symbols",           "invalid DRI segment",          "invalid SOS header",
      "invalid SOS components",        "unknown SOS component",        "missing JPEG restart marker",
      "missing DC Huffman table",      "missing AC Huffman table",     "truncated JPEG DC scan",
      "truncated JPEG DC value",       "truncated JPEG AC scan",       "corrupt JPEG AC symbol",
      "truncated JPEG AC value",       "incomplete JPEG bitstream",    "incomplete progressive JPEG"};
  // A repeated literal would shrink the set; this makes sure all 24 texts are listed.
  ASSERT_EQ(texts.size(), 24u);
  std::set<std::string> reached;
  for (const Case& c : hand_cases()) reached.insert(c.expected);
  reached.erase("ok");
  // Equality means some hand case produces every text and no case expects a text outside this
  // list.
  EXPECT_EQ(reached, texts);
}

TEST(ValidateJpeg, HugeFrameWithLittleDataEndsAtTheData) {
  // 65535 x 65535 announces ~67 million blocks; the check ends where the bits do.
  const Bytes data =
      cat({soi(), sof(0xC0, 0xFFFF, 0xFFFF, {{1, 0x11}}), seg(0xC4, cat({dc_table(), ac_table()})),
           sos({{1, 0x00}}), scan_bits(std::string(4000, '0')), eoi()});
  // 4000 zero bits are 1000 four-bit blocks, far fewer than the 8192 x 8192 MCUs announced, so the
  // data ends first.
  EXPECT_EQ(check(data), "truncated JPEG DC scan");
  // With H = V = 15, each interleaved MCU holds 225 blocks per component, 450 in all, over 547 x
  // 547 MCUs (65535 / 120, rounded up); the 1000 blocks run out in the third MCU.
  const Bytes interleaved =
      cat({soi(), sof(0xC0, 0xFFFF, 0xFFFF, {{1, 0xFF}, {2, 0xFF}}), seg(0xC4, cat({dc_table(), ac_table()})),
           sos({{1, 0x00}, {2, 0x00}}), scan_bits(std::string(4000, '0')), eoi()});
  EXPECT_EQ(check(interleaved), "truncated JPEG DC scan");
}

// --- Files made with libjpeg ------------------------------------------------------

struct Made {
  // A test file's label and the options it is made with.
  const char* name;
  TestJpegOptions options;
};

// Each entry starts from default TestJpegOptions and applies one tweak. Together they cover
// sampling layouts, sizes that leave partial MCUs, restart intervals, separate scans and
// progressive files.
std::vector<Made> made_files() {
  std::vector<Made> m;
  auto add = [&](const char* name, auto tweak) {
    TestJpegOptions o;
    tweak(o);
    m.push_back({name, o});
  };
  add("baseline 4:4:4", [](TestJpegOptions&) {});
  add("baseline 4:2:0", [](TestJpegOptions& o) { o.luma_h = o.luma_v = 2; });
  add("baseline 4:2:2 odd size", [](TestJpegOptions& o) {
    o.luma_h = 2;
    o.width = 37;
    o.height = 29;
  });
  add("baseline 4:2:0 odd size", [](TestJpegOptions& o) {
    o.luma_h = o.luma_v = 2;
    o.width = 41;
    o.height = 23;
  });
  add("grey", [](TestJpegOptions& o) {
    o.grey = true;
    o.width = 50;
    o.height = 30;
  });
  // Even a 1 x 1 image must carry one whole MCU of data.
  add("grey 1x1", [](TestJpegOptions& o) {
    o.grey = true;
    o.width = 1;
    o.height = 1;
  });
  add("optimised tables", [](TestJpegOptions& o) {
    o.optimize = true;
    o.luma_h = o.luma_v = 2;
  });
  add("quality 100", [](TestJpegOptions& o) { o.quality = 100; });
  add("restart every MCU", [](TestJpegOptions& o) { o.restart_interval = 1; });
  add("restart every 3 MCUs 4:2:0", [](TestJpegOptions& o) {
    o.restart_interval = 3;
    o.luma_h = o.luma_v = 2;
    o.width = 90;
    o.height = 70;
  });
  add("restart every 7 MCUs grey", [](TestJpegOptions& o) {
    o.restart_interval = 7;
    o.grey = true;
    o.width = 100;
    o.height = 60;
  });
  add("separate scans 4:2:0 odd size", [](TestJpegOptions& o) {
    o.separate_scans = true;
    o.luma_h = o.luma_v = 2;
    o.width = 45;
    o.height = 27;
  });
  add("separate scans with restarts", [](TestJpegOptions& o) {
    o.separate_scans = true;
    o.luma_h = 2;
    o.restart_interval = 2;
    o.width = 70;
    o.height = 33;
  });
  add("progressive 4:2:0", [](TestJpegOptions& o) {
    o.progressive = true;
    o.luma_h = o.luma_v = 2;
  });
  add("progressive grey", [](TestJpegOptions& o) {
    o.progressive = true;
    o.grey = true;
  });
  return m;
}

// Each made file must pass, and still pass when bytes after EOI include SOI and SOS codes, because
// the walk stops at EOI.
TEST(ValidateJpeg, FilesMadeByLibjpegPass) {
  for (const Made& m : made_files()) {
    const Bytes data = make_test_jpeg(m.options);
    EXPECT_EQ(check(data), "ok") << m.name;
    Bytes tail = data;
    tail.insert(tail.end(), {0x00, 0xFF, 0xD8, 0xFF, 0xDA, 0x12});
    EXPECT_EQ(check(tail), "ok") << m.name << " with bytes after EOI";
  }
}

// merge_dht_segments puts every table into one segment where the first DHT was, so
// read_huffman_tables must loop over several tables. The count check proves the merge took place.
TEST(ValidateJpeg, SeveralTablesInOneDhtSegment) {
  for (bool optimize : {false, true}) {
    TestJpegOptions o;
    o.optimize = optimize;
    const Bytes merged = merge_dht_segments(make_test_jpeg(o));
    ASSERT_EQ(count_markers(merged, 0xC4), 1u);
    EXPECT_EQ(check(merged), "ok");
  }
}

// Cutting anywhere inside a sequential scan's data must fail with one of these texts. Progressive
// files are skipped because their scan data is not decoded.
TEST(ValidateJpeg, CutInsideScanDataFails) {
  const std::set<std::string> allowed = {"truncated JPEG DC scan",   "truncated JPEG DC value",
                                         "truncated JPEG AC scan",   "corrupt JPEG AC symbol",
                                         "truncated JPEG AC value",  "missing JPEG restart marker",
                                         "incomplete JPEG bitstream"};
  for (const Made& m : made_files()) {
    if (m.options.progressive) continue;
    const Bytes data = make_test_jpeg(m.options);
    const std::vector<Span> scans = scan_data_spans(data);
    ASSERT_FALSE(scans.empty()) << m.name;
    for (const Span& s : scans) {
      // Each prefix stops before its scan's data ends, so at least the tail of the scan and the
      // EOI are gone.
      for (std::size_t cut = s.begin; cut < s.end; ++cut) {
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string got = check(part);
        EXPECT_TRUE(allowed.count(got)) << m.name << " cut at " << cut << ": " << got;
      }
    }
  }
}

// The fast check looks ahead and decodes through lookup tables; damaged files must get
// exactly the verdict of the plain one-bit-at-a-time check.
TEST(ValidateJpeg, DamagedFilesGetTheVerdictOfThePlainCheck) {
  // A fixed seed gives the same edits on every run, so a failure can be repeated.
  std::mt19937 rng(20261213);
  std::set<std::string> seen;
  for (const Made& m : made_files()) {
    const Bytes data = make_test_jpeg(m.options);
    for (int i = 0; i < 400; ++i) {
      Bytes d = data;
      // One to three edits per variant, each applied to the file as already edited.
      const int edits = 1 + static_cast<int>(rng() % 3);
      // !d.empty() stops the edits once a truncation leaves nothing, where rng() % d.size() would
      // divide by zero.
      for (int j = 0; j < edits && !d.empty(); ++j) {
        const std::size_t at = rng() % d.size();
        const auto it = d.begin() + static_cast<std::ptrdiff_t>(at);
        switch (rng() % 6) {
          case 0:
            d[at] = static_cast<std::uint8_t>(rng());
            break;
          case 1:
            d[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
          case 2:
            d.insert(it, static_cast<std::uint8_t>(rng() % 2 ? 0xFF : rng()));
            break;
          case 3:
            d.erase(it);
            break;
          case 4:
            d.resize(at);
            break;
          default:
            // Inserts 0xFF and a code from 0xD0 to 0xD9: RST0-7, SOI or EOI.
            d.insert(it, {0xFF, static_cast<std::uint8_t>(0xD0 + rng() % 10)});
            break;
        }
      }
      const std::string want = jpeg_reference::check(d);
      seen.insert(want);
      // ASSERT stops at the first disagreement and reports the file and the edit number.
      ASSERT_EQ(check(d), want) << m.name << " edit " << i;
    }
  }
  // Across all edits, at least 12 distinct reference verdicts must occur, "ok" counted.
  EXPECT_GE(seen.size(), 12u);  // the edits reach a good share of the texts
}

TEST(ValidateJpeg, RestartMarkersMustRunInTheirCycle) {
  TestJpegOptions o;
  o.restart_interval = 1;
  o.grey = true;
  o.width = 8 * 20;  // twenty MCUs: the markers wrap from RST7 to RST0
  o.height = 8;
  const Bytes data = make_test_jpeg(o);
  ASSERT_EQ(check(data), "ok");
  const std::vector<std::size_t> rst = restart_marker_positions(data);
  // Twenty MCUs with an interval of 1 put a restart between each pair, 19 in all.
  ASSERT_EQ(rst.size(), 19u);
  // Numbers cycle from RST0 to RST7, so the marker at i = 8 is RST0 again.
  for (std::size_t i = 0; i < rst.size(); ++i) EXPECT_EQ(data[rst[i] + 1], 0xD0 + i % 8);

  Bytes repeated = data;
  // Marker 9 should be RST1; copying marker 8 gives RST0 twice in a row.
  repeated[rst[9] + 1] = repeated[rst[8] + 1];
  EXPECT_EQ(check(repeated), "missing JPEG restart marker");

  Bytes skipped = data;
  // Marker 3 should be RST3; writing RST4 skips a number.
  skipped[rst[3] + 1] = static_cast<std::uint8_t>(0xD0 + 4);
  EXPECT_EQ(check(skipped), "missing JPEG restart marker");

  Bytes removed = data;
  removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(rst[5]),
                removed.begin() + static_cast<std::ptrdiff_t>(rst[5] + 2));
  // Only a failure is required here, not a particular text.
  EXPECT_NE(check(removed), "ok");

  Bytes filled = data;  // fill bytes before a restart marker are fine
  // Inserted at the 0xFF of RST2, the two bytes make a run of three 0xFF before the code.
  filled.insert(filled.begin() + static_cast<std::ptrdiff_t>(rst[2]), {0xFF, 0xFF});
  EXPECT_EQ(check(filled), "ok");

  Bytes no_dri = drop_segments(data, 0xDD);  // without DRI a restart marker stops the bits
  EXPECT_NE(check(no_dri), "ok");
}

TEST(ValidateJpeg, FillBytesBeforeEveryMarker) {
  TestJpegOptions o;
  o.luma_h = o.luma_v = 2;
  const Bytes data = make_test_jpeg(o);
  // Three fill bytes go before each marker that list_markers reports: the segment markers and EOI,
  // but not RSTs inside scans.
  const Bytes filled = add_fill_bytes(data, 3);
  // Proves that at least one marker got fill bytes.
  ASSERT_GT(filled.size(), data.size());
  EXPECT_EQ(check(filled), "ok");
}

}  // namespace
}  // namespace orbilux
