#include "store/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace orbilux {
namespace {

#ifdef _WIN32
int open_new(const std::filesystem::path& p) {
  return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(n > 0x40000000 ? 0x40000000 : n));
}
int flush_to_disk(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }
int process_id() { return _getpid(); }
#else
int open_new(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
int flush_to_disk(int fd) { return ::fsync(fd); }
int close_fd(int fd) { return ::close(fd); }
int process_id() { return static_cast<int>(::getpid()); }

#endif

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::atomic<unsigned> g_sequence{0};

}  // namespace

Result<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                  std::string_view bytes) {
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
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    long n = write_some(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("cannot write temporary file"));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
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
