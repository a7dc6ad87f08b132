// A long run of the real program (the end-to-end build) in the tray: rotations
// through the page and the tray menu, close/open cycles of the window, update
// checks, frequency, pause and display changes, with the local archive
// faulting on a share of the requests; every `sample_every` rotations it
// records what the program holds (memory, descriptors, threads per process),
// what it leaves on disk (cache folder, temporary files) and whether the state
// file reads back. The soak benchmark (bench/soak) and the short soak test of
// the app suite (tests/app) both run it. One thread: the caller's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orbilux::soak {

struct SoakOptions {
  int rotations = 2000;
  int close_open_cycles = 400;
  int update_checks = 200;
  int sample_every = 100;
  // The sample after this many rotations, and the last one, wait until the
  // thread counts have stayed the same for `settle_seconds` (the libraries'
  // pool threads end about ten seconds after their last work): the two
  // samples the budgets compare.
  int warmup = 400;
  int settle_seconds = 12;
  // Faults armed on about this share of the archive's images, details pages
  // and listing pages (re-armed after every sample) and of the update checks.
  double fault_share = 0.15;
  // The longest a faulting answer stalls before it is cut.
  int stall_ms = 2000;
  // Image ids the archive offers: more than the program's 200-entry history,
  // so the archive never runs dry, unless the run is shorter than that.
  int archive_images = 500;
  std::uint32_t seed = 1;
};

struct ProcessFigures {
  pid_t pid = 0;
  std::string name;  // /proc/PID/comm
  long pss_kib = 0;
  // The part of the PSS in anonymous and shared memory (heap, stacks, the
  // buffers shared with its own web processes): unlike the part in mapped
  // files, it does not move with what other programs on the machine map.
  long own_pss_kib = 0;
  int fds = 0;
  int threads = 0;
  // Of them, those without a name of their own (they bear the process's):
  // the main thread and those the process's own code starts. The named ones
  // belong to the libraries' pools (the web engine's helpers and IPC queues,
  // GLib's pools, the GL renderer), which start and end them on their own.
  int unnamed_threads = 0;
};

struct Sample {
  int rotations = 0;                      // rotation requests made so far
  int changed = 0;                        // of them, those that changed the wallpaper
  int close_open = 0;                     // close/open cycles so far
  int update_checks = 0;                  // update checks so far
  double seconds = 0;                     // since the program was started
  std::vector<ProcessFigures> processes;  // the program first, then its children
  long total_pss_kib = 0;
  long total_own_pss_kib = 0;
  // The X server's anonymous memory: the pictures set on the root window
  // live there, and a pixmap the program fails to release stays there.
  long x_server_anon_kib = 0;
  int cache_files = 0;
  std::uint64_t cache_bytes = 0;
  // Temporary files of ours: "hubble-dl-*.tmp" in the program's temporary
  // folder, "state.json.tmp-*" beside the state file, and any other file in
  // the program's own config folder or temporary folder.
  std::vector<std::string> temp_files;
  // Every other file under the program's data, config and cache folders
  // (the web view's stores among them), and the state file's size.
  int other_files = 0;
  std::uint64_t other_bytes = 0;
  std::uint64_t state_bytes = 0;
  bool state_valid = false;
  std::string state_error;  // why the state file did not read back
};

struct SoakResult {
  std::vector<Sample> samples;  // the first is taken before any action
  // Violations seen between samples too: a cache over its limit after it had
  // time to settle, a state file that did not read back.
  int max_cache_files = 0;
  int cache_over_limit = 0;
  int state_unreadable = 0;
  // Close requests (WM_DELETE_WINDOW) after which the window stayed shown,
  // and the rotations that failed (their error texts, counted).
  int closes_lost = 0;
  std::map<std::string, int> rotation_errors;
  std::map<std::string, int> update_errors;
  // Archive requests in all, and the armed faults that a request met.
  std::size_t archive_requests = 0;
  int faults_met = 0;
  double seconds = 0;
  std::string program_log;  // the program's standard error, for failures
};

// Runs the soak; `progress` (may be empty) sees each sample as it is taken.
// Throws std::runtime_error when the program cannot be started or driven.
SoakResult run_soak(const SoakOptions& options, const std::function<void(const Sample&)>& progress = {});

// The most files the cache folder may hold once a prune has run: the eight
// newest and the current one.
constexpr int CACHE_LIMIT = 9;

}  // namespace orbilux::soak
