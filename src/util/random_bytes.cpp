/*
 * Loops getrandom over short reads, retrying on EINTR; any other error or a zero-byte return gives
 * false.
 */
#include "util/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace orbilux {

bool kernel_random_bytes(std::span<std::uint8_t> out) {
  for (std::size_t got = 0; got < out.size();) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace orbilux
