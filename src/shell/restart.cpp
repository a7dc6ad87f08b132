// The shell's self-restart: the program started again from its own file, with
// its own arguments, and this process ended once the new one has kept running
// for a moment.
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/spawn.h"
#include "shell/shell_impl.h"
#include "util/file_read.h"

namespace orbilux {

namespace {

// How long a restarted program must keep running before this one ends.
constexpr guint SUCCESSOR_GRACE_MS = 2000;

// The file this process runs, as /proc/self/exe names it. Once a new file has
// been renamed over it (a package update), the link names the old, unlinked
// file with " (deleted)" appended; the path without it is the new program.
std::string read_own_executable() {
  g_autofree gchar* link = g_file_read_link("/proc/self/exe", nullptr);
  if (link == nullptr) return {};
  std::string path(link);
  constexpr std::string_view DELETED = " (deleted)";
  if (path.ends_with(DELETED) && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    path.resize(path.size() - DELETED.size());
  }
  return path;
}

std::vector<std::string> read_own_arguments() {
  // The kernel keeps a program's arguments and environment to 6 MiB at most.
  constexpr std::uint64_t MAX_CMDLINE_BYTES = 8u << 20;
  auto read = read_regular_file("/proc/self/cmdline", MAX_CMDLINE_BYTES);
  if (!read) return {};
  const std::string cmdline = std::move(read).value();
  std::vector<std::string> args;
  for (std::size_t start = 0; start < cmdline.size();) {
    const std::size_t end = cmdline.find('\0', start);
    args.push_back(cmdline.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // argv[0] is not needed: the program is started by its path.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace

void Shell::Impl::remember_own_program() {
  own_executable = read_own_executable();
  own_arguments = read_own_arguments();
}

void Shell::Impl::restart(AppHandle::RestartFailed failed) {
  if (failed) restart_failed.push_back(std::move(failed));
  if (successor_grace_source != 0) return;  // one is starting already
  // The file this process was started from, with the same arguments: after a
  // package update that path holds the new program.
  if (own_executable.empty())
    return restart_failure("could not start again: its own program file is unknown");
  // The new program reads what this one leaves: what must last is written first.
  if (exit_hook) exit_hook();
  pid_t pid = -1;
  if (const int rc = spawn_program(own_executable, own_arguments, pid); rc != 0) {
    return restart_failure("could not start again from " + own_executable + ": " + std::strerror(rc));
  }
  // A new program that ends at once (a library it cannot load, a failed
  // start) would leave nothing running: this one ends only once the new one
  // has outlasted a short grace.
  successor_grace_source = g_timeout_add(
      SUCCESSOR_GRACE_MS, [](gpointer) -> gboolean { exit_process(0); }, nullptr);
  g_child_watch_add(
      pid,
      [](GPid, gint status, gpointer data) {
        auto* impl = static_cast<Shell::Impl*>(data);
        if (impl->successor_grace_source == 0) return;
        g_source_remove(impl->successor_grace_source);
        impl->successor_grace_source = 0;
        const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status));
        impl->restart_failure("could not start again from " + impl->own_executable +
                              ": the new program ended at once with " + how);
      },
      this);
}

void Shell::Impl::restart_failure(const std::string& reason) {
  std::fprintf(stderr, "Orbilux %s; it keeps running\n", reason.c_str());
  std::fflush(stderr);
  for (AppHandle::RestartFailed& failed : std::exchange(restart_failed, {})) failed(reason);
}

}  // namespace orbilux
