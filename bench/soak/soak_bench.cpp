// Soak benchmark: a month of the program's life in the tray, compressed: the
// real program (end-to-end build) against the local archive and update host,
// driven through its page and its tray menu (see soak_run.h), with a table of
// what it holds every 100 rotations and the growth per 1,000 rotations after
// a warm-up. It states whether each budget is met; figures, never pass/fail.
//   orbilux_soak_bench [--rotations N] [--cycles N] [--checks N] [--sample N]
//                      [--warmup N] [--faults SHARE] [--seed N]
// ORBILUX_SOAK_VERBOSE=1 also prints each failed rotation's archive requests
// and the threads of each process by name at every sample.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "soak_run.h"

namespace orbilux::soak {
namespace {

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  // Fewer than two points have no slope, so 0 is returned.
  const double n = static_cast<double>(x.size());
  if (x.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  // `d` is n times the spread of x and is zero only when every x is the same; a slope of 0 is
  // returned then. Example: x = 1000, 2000, 3000 and y = 100, 101, 103 give d = 42e6 - 36e6 = 6e6
  // and a numerator of 1,833,000 - 1,824,000 = 9000. The slope is 0.0015 MiB per rotation, which
  // is 1.5 MiB per 1,000.
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// The program is the first process of a sample; the web-view processes are
// told apart by name (one of each kind).
std::map<std::string, ProcessFigures> by_role(const Sample& s) {
  // Keyed by role. If two later processes share a name, the later one overwrites the earlier.
  std::map<std::string, ProcessFigures> out;
  for (std::size_t i = 0; i < s.processes.size(); ++i) {
    // The first process always gets the key "orbilux", whatever its name is.
    out[i == 0 ? "orbilux" : s.processes[i].name] = s.processes[i];
  }
  return out;
}

void print_sample(const Sample& s) {
  // These columns line up with the header printed in `run`.
  std::printf("%6d %6d %5d %5d %6.0f %7.1f %7.1f", s.rotations, s.changed, s.close_open, s.update_checks,
              s.seconds, s.total_pss_kib / 1024.0, s.total_own_pss_kib / 1024.0);
  for (const auto& p : s.processes) {
    std::printf("  %s %.1f/%.1f/%d/%d", p.name.c_str(), p.pss_kib / 1024.0, p.own_pss_kib / 1024.0, p.fds,
                p.threads);
  }
  std::printf("  Xvfb %.1f", s.x_server_anon_kib / 1024.0);
  std::printf("  cache %d (%.1f MiB)  temp %zu  other %d (%.1f KiB)  state %.1f KiB %s\n", s.cache_files,
              s.cache_bytes / 1048576.0, s.temp_files.size(), s.other_files, s.other_bytes / 1024.0,
              s.state_bytes / 1024.0, s.state_valid ? "ok" : ("BAD: " + s.state_error).c_str());
  for (const auto& f : s.temp_files) std::printf("         left behind: %s\n", f.c_str());
  // Flushed so each row shows up as soon as the sample is printed, even when stdout is a pipe.
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  SoakOptions o;
  // Reads flags in pairs. A last flag with no value, unknown flags, and values that atoi cannot
  // read (which become 0) are taken without any error.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--rotations")
      o.rotations = std::atoi(v);
    else if (a == "--cycles")
      o.close_open_cycles = std::atoi(v);
    else if (a == "--checks")
      o.update_checks = std::atoi(v);
    else if (a == "--sample")
      o.sample_every = std::atoi(v);
    else if (a == "--warmup")
      o.warmup = std::atoi(v);
    else if (a == "--faults")
      o.fault_share = std::atof(v);
    else if (a == "--seed")
      o.seed = static_cast<std::uint32_t>(std::atoi(v));
  }
  std::printf(
      "soak: %d rotations (3 of 4 through the page, 1 through the tray), %d close/open cycles, "
      "%d update checks, faults on %.0f%% of the archive's paths\n",
      o.rotations, o.close_open_cycles, o.update_checks, o.fault_share * 100);
  std::printf(
      "PSS: all of it; own: its part in anonymous and shared memory, which does not move with what other\n"
      "programs on the machine map of the same files (on a shared machine the rest swings by tens of MiB)\n"
      "per process: PSS MiB/own PSS MiB/descriptors/threads; Xvfb: the X server's anonymous MiB; other: "
      "files\n"
      "under the program's data, config and cache folders besides the cache and the state file\n");
  std::printf("%6s %6s %5s %5s %6s %7s %7s\n", "rot", "chg", "cyc", "upd", "sec", "PSS", "own");
  // print_sample is passed to run_soak as the printer for the rows under this header.
  SoakResult r = run_soak(o, print_sample);

  std::printf("\nwhole run: %.0f s (%.1f min)\n", r.seconds, r.seconds / 60);
  std::printf("archive requests: %zu, of them met an armed fault: %d\n", r.archive_requests, r.faults_met);
  std::printf("rotation errors (the archive's faults, as the page shows them):\n");
  // Each distinct error text is printed once, with the number of times it was seen.
  for (const auto& [text, n] : r.rotation_errors) std::printf("  %5d  %s\n", n, text.c_str());
  std::printf("update check errors:\n");
  for (const auto& [text, n] : r.update_errors) std::printf("  %5d  %s\n", n, text.c_str());
  std::printf("close requests after which the window stayed shown: %d\n", r.closes_lost);

  // `base` is the first sample taken at or after the warm-up. It and every later sample become the
  // points for the growth slopes.
  const Sample* base = nullptr;
  std::vector<double> x, y, u;
  for (const Sample& s : r.samples) {
    if (s.rotations < o.warmup) continue;
    if (base == nullptr) base = &s;
    x.push_back(s.rotations);
    y.push_back(s.total_pss_kib / 1024.0);
    u.push_back(s.total_own_pss_kib / 1024.0);
  }
  // A slope needs at least two points after the warm-up.
  if (base == nullptr || x.size() < 2) {
    std::printf("too few samples after the warm-up of %d rotations for growth figures\n", o.warmup);
    return 0;
  }
  const Sample& last = r.samples.back();
  // The slope is in MiB per rotation, so multiplying by 1000 gives the figure per 1,000 rotations.
  const double growth = slope(x, y) * 1000;
  const double own_growth = slope(x, u) * 1000;
  std::printf("\nafter a warm-up of %d rotations (%d samples):\n", base->rotations,
              static_cast<int>(x.size()));
  std::printf(
      "  PSS of the process tree: %.1f -> %.1f MiB, growth %.2f MiB per 1,000 rotations (least squares)\n",
      base->total_pss_kib / 1024.0, last.total_pss_kib / 1024.0, growth);
  std::printf("  own PSS of the process tree: %.1f -> %.1f MiB, growth %.2f MiB per 1,000 rotations\n",
              base->total_own_pss_kib / 1024.0, last.total_own_pss_kib / 1024.0, own_growth);
  std::printf("  X server anonymous: %.1f -> %.1f MiB\n", base->x_server_anon_kib / 1024.0,
              last.x_server_anon_kib / 1024.0);
  std::printf("  other files: %d (%.1f KiB) -> %d (%.1f KiB); state file %.1f -> %.1f KiB\n",
              base->other_files, base->other_bytes / 1024.0, last.other_files, last.other_bytes / 1024.0,
              base->state_bytes / 1024.0, last.state_bytes / 1024.0);

  bool fds_back = true, threads_back = true;
  // Roles are matched by name between the first sample after the warm-up and the last sample. A
  // role that appears only at the end is not reported.
  const auto from = by_role(*base), to = by_role(last);
  for (const auto& [role, p] : from) {
    auto it = to.find(role);
    if (it == to.end()) {
      std::printf("  %s: gone by the end\n", role.c_str());
      continue;
    }
    std::printf(
        "  %s: PSS %.1f -> %.1f MiB, own PSS %.1f -> %.1f MiB, descriptors %d -> %d, threads %d -> %d "
        "(unnamed %d -> %d)\n",
        role.c_str(), p.pss_kib / 1024.0, it->second.pss_kib / 1024.0, p.own_pss_kib / 1024.0,
        it->second.own_pss_kib / 1024.0, p.fds, it->second.fds, p.threads, it->second.threads,
        p.unnamed_threads, it->second.unnamed_threads);
    // Descriptors must not end above their warm-up value in any role. For threads, only the
    // unnamed ones are compared.
    fds_back = fds_back && it->second.fds <= p.fds;
    threads_back = threads_back && it->second.unnamed_threads <= p.unnamed_threads;
  }
  std::size_t temp_left = 0;
  // Starts from reads that failed during the run, then also fails if any sample found the state
  // file invalid.
  bool state_ok = r.state_unreadable == 0;
  for (const Sample& s : r.samples) {
    temp_left += s.temp_files.size();
    state_ok = state_ok && s.state_valid;
  }
  auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  std::printf("\nbudgets:\n");
  std::printf(
      "  PSS growth < 2 MiB per 1,000 rotations after warm-up: own PSS %.2f MiB  %s (all of it %.2f MiB)\n",
      own_growth, verdict(own_growth < 2.0), growth);
  std::printf("  descriptors back to their warm-up values: %s\n", verdict(fds_back));
  std::printf(
      "  threads back to their warm-up values (those without a name of their own: the libraries' named "
      "pools come and go on their own clocks): %s\n",
      verdict(threads_back));
  std::printf(
      "  cache at most the 8 newest plus the current (%d files): most seen %d, over it after settling "
      "%d times  %s\n",
      CACHE_LIMIT, r.max_cache_files, r.cache_over_limit, verdict(r.cache_over_limit == 0));
  std::printf("  no temporary file of ours survives: %zu seen in the samples  %s\n", temp_left,
              verdict(temp_left == 0));
  // The count adds failed reads during the run to samples with an invalid state file, matching the
  // two sources behind state_ok.
  std::printf(
      "  the state file always reads back: %d failed reads  %s\n",
      r.state_unreadable + static_cast<int>(std::count_if(r.samples.begin(), r.samples.end(),
                                                          [](const Sample& s) { return !s.state_valid; })),
      verdict(state_ok));
  return 0;
}

}  // namespace
}  // namespace orbilux::soak

// An exception that escapes the run is printed to stderr and turns into exit status 1.
int main(int argc, char** argv) {
  try {
    return orbilux::soak::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
