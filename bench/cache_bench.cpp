// Cache intake of a 24-megapixel photograph-like JPEG (about 12 MB, quality
// 90) and of a 6000×4000 PNG: wall time and peak memory, beside the cost of
// one libjpeg-turbo 1/8-scale decode of the same JPEG measured in the same run.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "cache/cache_intake.h"
#include "image/test_images.h"
#include "image/turbojpeg_handles.h"
#include "util/file_handle.h"

namespace orbilux {
namespace {

namespace fs = std::filesystem;
using cache_test::Bytes;

// Value noise: a random lattice every `cell` pixels, bilinear in between.
struct Lattice {
  std::uint32_t cw, cell;
  std::vector<float> v;
  Lattice(std::uint32_t w, std::uint32_t h, std::uint32_t c, std::minstd_rand& rng)
      : cw(w / c + 2), cell(c), v(std::size_t(cw) * (h / c + 2)) {
    for (auto& x : v) x = float(rng() % 2001) / 1000.0f - 1.0f;
  }
  float at(std::uint32_t x, std::uint32_t y) const {
    const float fx = float(x) / float(cell), fy = float(y) / float(cell);
    const auto ix = std::uint32_t(fx), iy = std::uint32_t(fy);
    const float tx = fx - float(ix), ty = fy - float(iy);
    const float* r0 = &v[std::size_t(iy) * cw + ix];
    const float* r1 = r0 + cw;
    return (r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty;
  }
};

// Structure at three scales, colour variation and sensor grain: compresses
// like a detailed photograph (about 12 MB at quality 90 for 24 MP).
Bytes photo_pixels(std::uint32_t w, std::uint32_t h) {
  std::minstd_rand rng(7);
  Lattice coarse(w, h, 200, rng), mid(w, h, 24, rng), fine(w, h, 4, rng);
  Bytes px(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float base = 100 + 80 * coarse.at(x, y) + 40 * mid.at(x, y) + 60 * fine.at(x, y);
      const float tint = 30 * mid.at(y % w, x % h);
      for (int c = 0; c < 3; ++c) {
        const int v = int(base + tint * float(c - 1)) + int(rng() % 51) - 25;
        px[(std::size_t(y) * w + x) * 3 + std::size_t(c)] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return px;
}

struct Inputs {
  fs::path dir;
  fs::path jpeg, png;
  Bytes jpeg_bytes;
  std::uint64_t png_size = 0;
  ~Inputs() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs i;
    i.dir = fs::temp_directory_path() / ("orbilux-cache-bench-" + std::to_string(::getpid()));
    fs::create_directories(i.dir);
    Bytes px = photo_pixels(6000, 4000);
    i.jpeg_bytes = cache_test::make_jpeg(6000, 4000, 90, false, &px);
    i.jpeg = i.dir / "photo.jpg";
    cache_test::write_file(i.jpeg, i.jpeg_bytes);
    // libpng's default compression, as an archive's PNG would have.
    const Bytes png = cache_test::make_png(6000, 4000, 3, 8, false, &px);
    i.png = i.dir / "photo.png";
    cache_test::write_file(i.png, png);
    i.png_size = png.size();
    return i;
  }();
  return in;
}

// Peak memory is measured in a fresh process (this binary started again with
// ORBILUX_CACHE_BENCH_CHILD set): one import there, its peak resident size
// less that of a run that imports nothing. Runs before the benchmark's main.
const bool CHILD_RUN = [] {
  const char* file = std::getenv("ORBILUX_CACHE_BENCH_CHILD");
  if (!file) return false;
  if (*file) {
    const char* dir = std::getenv("ORBILUX_CACHE_BENCH_DIR");
    auto r = import_to_cache(dir ? dir : "/tmp", file, "heic0000a");
    if (r) fs::remove(r->path);
  }
  // VmHWM, not getrusage: ru_maxrss keeps the forking parent's peak across exec.
  long hwm_kb = -1;
  const FilePtr status(std::fopen("/proc/self/status", "r"));
  char line[256];
  while (status && std::fgets(line, sizeof line, status.get())) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) hwm_kb = std::atol(line + 6);
  }
  std::printf("%ld\n", hwm_kb);
  std::fflush(stdout);
  ::_exit(0);
}();

long child_maxrss_kb(const fs::path& file, const fs::path& cache) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::setenv("ORBILUX_CACHE_BENCH_CHILD", file.c_str(), 1);
    ::setenv("ORBILUX_CACHE_BENCH_DIR", cache.c_str(), 1);
    ::execl("/proc/self/exe", "orbilux_bench", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[64] = {};
  const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return n > 0 ? std::atol(buf) : -1;
}

double peak_extra_mb(const fs::path& file, const fs::path& cache) {
  const long base = child_maxrss_kb("", cache);
  const long peak = child_maxrss_kb(file, cache);
  return base < 0 || peak < 0 ? -1 : double(peak - base) / 1024.0;
}

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double eighth_decode_cpu_seconds(const Bytes& jpeg, int runs) {
  const TurboJpegPtr owner(tjInitDecompress());
  tjhandle t = owner.get();
  Bytes out(std::size_t(750) * 500 * 3);
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    const double c0 = process_cpu_seconds();
    tjDecompress2(t, jpeg.data(), jpeg.size(), out.data(), 750, 0, 500, TJPF_RGB, 0);
    best = std::min(best, process_cpu_seconds() - c0);
  }
  return best;
}

double eighth_decode_seconds(const Bytes& jpeg, int runs) {
  const TurboJpegPtr owner(tjInitDecompress());
  tjhandle t = owner.get();
  Bytes out(std::size_t(750) * 500 * 3);
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    tjDecompress2(t, jpeg.data(), jpeg.size(), out.data(), 750, 0, 500, TJPF_RGB, 0);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_JpegDecodeEighth(benchmark::State& state) {
  const Inputs& in = inputs();
  const TurboJpegPtr owner(tjInitDecompress());
  tjhandle t = owner.get();
  Bytes out(std::size_t(750) * 500 * 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tjDecompress2(t, in.jpeg_bytes.data(), in.jpeg_bytes.size(), out.data(), 750, 0, 500, TJPF_RGB, 0));
  }
  state.counters["file_MB"] = double(in.jpeg_bytes.size()) / 1048576.0;
}

void run_import(benchmark::State& state, const fs::path& file, double file_mb) {
  const Inputs& in = inputs();
  const fs::path cache = in.dir / "cache";
  double total = 0, total_cpu = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = process_cpu_seconds();
    auto r = import_to_cache(cache, file, "heic0000a");
    total_cpu += process_cpu_seconds() - c0;
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    if (!r) {
      state.SkipWithError(fmt_cache_error(r.error()).c_str());
      break;
    }
    state.PauseTiming();
    fs::remove(r->path);
    state.ResumeTiming();
  }
  const double decode = eighth_decode_seconds(in.jpeg_bytes, 5);
  const double decode_cpu = eighth_decode_cpu_seconds(in.jpeg_bytes, 5);
  const double peak = peak_extra_mb(file, cache);
  state.counters["file_MB"] = file_mb;
  state.counters["peak_MB"] = peak;
  state.counters["peak_goal_MB"] = 3 * file_mb + 40;
  state.counters["decode_1_8_ms"] = decode * 1000;
  // Wall time over the decode's best wall time; CPU time (all threads) over
  // the decode's CPU time: the second is steadier on a loaded machine.
  state.counters["x_decode_1_8"] = n ? (total / double(n)) / decode : 0;
  state.counters["cpu_x_decode_1_8"] = n ? (total_cpu / double(n)) / decode_cpu : 0;
  fs::remove_all(cache);
}

void BM_ImportJpeg24MP(benchmark::State& state) {
  run_import(state, inputs().jpeg, double(inputs().jpeg_bytes.size()) / 1048576.0);
}

void BM_ImportPng6000x4000(benchmark::State& state) {
  run_import(state, inputs().png, double(inputs().png_size) / 1048576.0);
}

BENCHMARK(BM_JpegDecodeEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportPng6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orbilux
