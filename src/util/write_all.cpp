/*
 * Repeats write calls until every byte is taken, retrying after EINTR and resuming after partial
 * writes.
 */
#include "util/write_all.h"

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orbilux {
namespace {

#ifdef _WIN32
long write_some(int fd, const char* data, std::size_t n) {
  // _write takes an unsigned count, so each call is capped at 0x40000000 bytes and the loop sends
  // the rest.
  return _write(fd, data, static_cast<unsigned>(n > 0x40000000 ? 0x40000000 : n));
}
#else
long write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
#endif

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long n = write_some(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orbilux
