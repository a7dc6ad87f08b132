// Writes small JPEG files made with libjpeg into the folder given as argv[1], as seeds
// for fuzz_jpeg: baseline 4:4:4, 4:2:0 and grey, restart intervals, separate scans,
// progressive, and one with all its Huffman tables in one DHT segment.
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg/jpeg_test_images.h"
#include "jpeg/jpeg_test_support.h"
#include "util/file_handle.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using orbilux::jpeg_test::TestJpegOptions;
  std::vector<std::pair<std::string, TestJpegOptions>> seeds;
  auto add = [&](const char* name, auto tweak) {
    TestJpegOptions o;
    o.width = 24;
    o.height = 16;
    tweak(o);
    seeds.emplace_back(name, o);
  };
  add("baseline-444", [](TestJpegOptions&) {});
  add("baseline-420", [](TestJpegOptions& o) {
    o.luma_h = o.luma_v = 2;
    o.width = 33;
    o.height = 17;
  });
  add("grey", [](TestJpegOptions& o) { o.grey = true; });
  add("restart-1", [](TestJpegOptions& o) {
    o.restart_interval = 1;
    o.grey = true;
    o.width = 80;
    o.height = 8;
  });
  add("restart-2-420", [](TestJpegOptions& o) {
    o.restart_interval = 2;
    o.luma_h = o.luma_v = 2;
    o.width = 40;
  });
  add("separate-scans", [](TestJpegOptions& o) {
    o.separate_scans = true;
    o.luma_h = 2;
  });
  add("progressive", [](TestJpegOptions& o) {
    o.progressive = true;
    o.luma_h = o.luma_v = 2;
  });
  add("optimised", [](TestJpegOptions& o) {
    o.optimize = true;
    o.quality = 60;
  });
  int written = 0;
  for (const auto& [name, options] : seeds) {
    std::vector<std::uint8_t> bytes = orbilux::jpeg_test::make_test_jpeg(options);
    if (name == "optimised") bytes = orbilux::jpeg_test::merge_dht_segments(bytes);
    const std::string path = std::string(argv[1]) + "/seed-" + name + ".jpg";
    orbilux::FilePtr f(std::fopen(path.c_str(), "wb"));
    if (f == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    // Closed here, not by the owner: a failed close means a seed not fully written.
    if (std::fclose(f.release()) != 0 || !ok) return 1;
    ++written;
  }
  std::printf("%d seeds written\n", written);
  return 0;
}
