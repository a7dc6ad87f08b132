#include "store/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "util/write_all.h"

namespace orbilux {
namespace {

#ifdef _WIN32
int open_new(const std::filesystem::path& p) {
  return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int flush_to_disk(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }
int process_id() { return _getpid(); }
#else
int open_new(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int flush_to_disk(int fd) { return ::fsync(fd); }
int close_fd(int fd) { return ::close(fd); }
int process_id() { return static_cast<int>(::getpid()); }

#endif

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::atomic<unsigned> g_sequence{0};

constexpr std::size_t MAX_DIGITS = 20;  // an unsigned 64-bit number at most

// Reads a run of 1 to MAX_DIGITS decimal digits at `at`; npos when there is none.
template <class Char>
std::size_t skip_digits(std::basic_string_view<Char> text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && end - at < MAX_DIGITS && text[end] >= Char('0') && text[end] <= Char('9')) {
    ++end;
  }
  return end == at ? std::basic_string_view<Char>::npos : end;
}

}  // namespace

bool is_temporary_file_name(const std::filesystem::path& target, const std::filesystem::path& name) {
  using Char = std::filesystem::path::value_type;
  using View = std::basic_string_view<Char>;
  std::filesystem::path prefix_path = target.filename();
  prefix_path += ".tmp-";
  const std::filesystem::path::string_type& prefix = prefix_path.native();
  const View text = name.native();
  if (target.filename().empty() || text.size() <= prefix.size() ||
      text.substr(0, prefix.size()) != View(prefix)) {
    return false;
  }
  std::size_t at = skip_digits(text, prefix.size());
  if (at == View::npos || at >= text.size() || text[at] != Char('-')) return false;
  at = skip_digits(text, at + 1);
  return at == text.size();
}

// By age rather than by the process id in the name: a live process with that
// id may be an unrelated one that reused it, and an instance in another
// process namespace (a sandbox sharing the folder) has ids this one cannot
// see, so "no such process" would delete a file it is writing. Removing a live
// writer's file would only cost that writer one save, but keeping a dead
// writer's few bytes for a while costs nothing.
std::size_t remove_stale_temporary_files(const std::filesystem::path& target, std::chrono::seconds min_age) {
  std::error_code ec;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  const auto now = std::filesystem::file_time_type::clock::now();
  std::size_t removed = 0;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (!is_temporary_file_name(target, path.filename())) continue;
    // A link or a folder under our name is none of ours.
    std::error_code status_ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, status_ec))) continue;
    const auto modified = std::filesystem::last_write_time(path, status_ec);
    // A time in the future (a clock set back) counts as fresh.
    if (status_ec || modified > now || now - modified < min_age) continue;
    if (std::filesystem::remove(path, status_ec)) ++removed;
  }
  return removed;
}

Result<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  // Unique per process and per call, so two instances or two threads never
  // share a temporary file.
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(process_id()) + "-" +
          std::to_string(g_sequence.fetch_add(1, std::memory_order_relaxed));

  int fd = open_new(temp);
  if (fd < 0) return err(errno_text("cannot create temporary file"));

  auto fail = [&](std::string text) {
    close_fd(fd);
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return err(std::move(text));
  };
  if (!write_all(fd, bytes)) return fail(errno_text("cannot write temporary file"));
  if (flush_to_disk(fd) != 0) return fail(errno_text("cannot flush temporary file"));
  if (close_fd(fd) != 0) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return err(errno_text("cannot close temporary file"));
  }

  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return err("cannot replace " + path.string() + ": " + ec.message());
  }
  return Ok{};
}

}  // namespace orbilux
