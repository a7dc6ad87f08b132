// The JPEG structure check on 24-megapixel photographs (6000x4000, quality 90, 4:4:4 and
// 4:2:0), side by side with libjpeg-turbo decoding the same file at 1/8 scale, which also
// reads every Huffman-coded block. Figures in megabytes of compressed data per second;
// time_ratio is check time / 1/8-decode time (below 1: the check is faster).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/turbojpeg_handles.h"
#include "jpeg/jpeg_validator.h"

namespace {

// 6000 by 4000, which gives 24 megapixels.
constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

// Smooth colour gradients and soft blobs with per-pixel noise: compresses like a
// detailed photograph (8 to 12 MB at quality 90).
std::vector<unsigned char> photo_like_pixels() {
  // Interleaved RGB, three bytes a pixel: 72,000,000 bytes.
  std::vector<unsigned char> px(static_cast<std::size_t>(WIDTH) * HEIGHT * 3);
  // A fixed nonzero seed, so every run makes the same pixels and therefore the same compressed
  // files. An xorshift state that starts nonzero never becomes zero.
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  std::size_t i = 0;
  for (int y = 0; y < HEIGHT; ++y) {
    const double fy = static_cast<double>(y) / HEIGHT;
    for (int x = 0; x < WIDTH; ++x) {
      const double fx = static_cast<double>(x) / WIDTH;
      const double blob =
          60.0 * std::sin(fx * 9.0 + std::sin(fy * 7.0) * 2.0) * std::cos(fy * 11.0 - fx * 3.0);
      const double base[3] = {90 + 120 * fx + blob, 70 + 100 * fy + 0.6 * blob,
                              150 - 80 * fx * fy - 0.4 * blob};
      // One xorshift step per pixel, shared by the grain and all three tints.
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      // Ranges from -16 to 16 and is added equally to all three channels.
      const int grain = static_cast<int>(s % 33) - 16;  // shared by the channels: mostly luma detail
      for (int c = 0; c < 3; ++c) {
        // Each channel takes a different byte of the state (bits 16, 24 and 32 upward) for a small
        // tint from -4 to 4.
        const int tint = static_cast<int>((s >> (16 + 8 * c)) % 9) - 4;
        int v = static_cast<int>(base[c]) + grain + tint;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        px[i++] = static_cast<unsigned char>(v);
      }
    }
  }
  return px;
}

const std::vector<unsigned char>& pixels() {
  static const std::vector<unsigned char> px = photo_like_pixels();
  return px;
}

// Aborts the whole benchmark on failure, because no figure means anything without the file.
std::vector<unsigned char> compress(int subsampling) {
  const orbilux::TurboJpegPtr owner(tjInitCompress());
  tjhandle h = owner.get();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (h == nullptr ||
      tjCompress2(h, pixels().data(), WIDTH, 0, HEIGHT, TJPF_RGB, &out, &size, subsampling, 90, 0) != 0) {
    std::fprintf(stderr, "tjCompress2 failed: %s\n", tjGetErrorStr2(h));
    std::abort();
  }
  // Takes ownership of the library's output buffer so that it is freed when the function returns,
  // after the copy below has been made.
  const orbilux::TurboJpegBuffer owned(out);
  return std::vector<unsigned char>(out, out + size);
}

const std::vector<unsigned char>& photo(int subsampling) {
  // Both files are compressed on the first call, whatever the argument. Any value other than
  // TJSAMP_444 gets the 4:2:0 file.
  static const std::vector<unsigned char> p444 = compress(TJSAMP_444);
  static const std::vector<unsigned char> p420 = compress(TJSAMP_420);
  return subsampling == TJSAMP_444 ? p444 : p420;
}

void BM_JpegCheckVersusEighthDecode(benchmark::State& state) {
  const std::vector<unsigned char>& jpeg = photo(static_cast<int>(state.range(0)));
  const std::span<const std::uint8_t> bytes(jpeg.data(), jpeg.size());
  const orbilux::TurboJpegPtr owner(tjInitDecompress());
  tjhandle h = owner.get();
  // TJSCALED rounds up; here 6000/8 = 750 and 4000/8 = 500 exactly.
  const int w = TJSCALED(WIDTH, (tjscalingfactor{1, 8}));
  const int ht = TJSCALED(HEIGHT, (tjscalingfactor{1, 8}));
  std::vector<unsigned char> small(static_cast<std::size_t>(w) * ht * 3);
  using Clock = std::chrono::steady_clock;
  Clock::duration check_time{}, decode_time{};
  // The check and the decode run back to back on the same bytes each iteration, and their times
  // are summed separately.
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto r = orbilux::validate_jpeg(bytes);
    const auto t1 = Clock::now();
    const int d = tjDecompress2(h, jpeg.data(), jpeg.size(), small.data(), w, 0, ht, TJPF_RGB, 0);
    const auto t2 = Clock::now();
    // The results are tested only after both clocks have been read, so the test is not counted in
    // either time.
    if (!r.ok() || d != 0) {
      state.SkipWithError("the photograph did not pass");
      break;
    }
    check_time += t1 - t0;
    decode_time += t2 - t1;
  }
  // Megabytes are decimal (1e6). Both rates divide the same total, so time_ratio equals the ratio
  // of the two summed times.
  const double mb = static_cast<double>(jpeg.size()) * static_cast<double>(state.iterations()) / 1e6;
  const double check_s = std::chrono::duration<double>(check_time).count();
  const double decode_s = std::chrono::duration<double>(decode_time).count();
  state.counters["file_MB"] = static_cast<double>(jpeg.size()) / 1e6;
  state.counters["check_MB/s"] = mb / check_s;
  state.counters["turbo_1/8_MB/s"] = mb / decode_s;
  state.counters["time_ratio"] = check_s / decode_s;
}
// Runs for at least 2 seconds for each sampling mode.
BENCHMARK(BM_JpegCheckVersusEighthDecode)
    ->Arg(TJSAMP_444)
    ->Arg(TJSAMP_420)
    ->ArgName("tjsamp")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
