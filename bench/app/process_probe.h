// What the whole-process benchmark reads from outside a running program: its
// process tree, proportional set sizes, per-thread context switches, and its
// window on an X server (found by title, its pixels, a close request).
// Benchmark code only; one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbilux::bench {

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root);
// Sums over the processes, in KiB (smaps_rollup): the proportional set size,
// the unique set size (private pages only), which does not depend on what
// other programs on the machine share with them, and the private dirty pages,
// the steadiest of the three (private clean pages come and go with the page
// cache).
struct Memory {
  long pss_kib = 0;
  long uss_kib = 0;
  long private_dirty_kib = 0;
};
Memory memory_of(const std::vector<pid_t>& pids);

struct ThreadSwitches {
  pid_t tid = 0;
  std::string name;
  long switches = 0;   // voluntary + involuntary context switches so far
  long voluntary = 0;  // the thread's own sleeps: each one ends in a wake-up
  pid_t pid = 0;
  std::string process;  // the name of the process the thread belongs to
};
std::vector<ThreadSwitches> thread_switches(pid_t pid);
// The threads of every process in the tree under `root`.
std::vector<ThreadSwitches> tree_thread_switches(pid_t root);

// The first viewable top-level window titled `title`; 0 when none.
std::uint32_t find_window(const std::string& display, const std::string& title);
// A digest of the window's pixels and whether they are all one colour;
// nullopt when they cannot be read.
struct Frame {
  std::uint64_t digest = 0;
  bool uniform = true;
};
std::optional<Frame> window_frame(const std::string& display, std::uint32_t window);
// Asks the window to close, as a window manager's close button does; returns
// once the X server has the request.
void request_close(const std::string& display, std::uint32_t window);

}  // namespace orbilux::bench
