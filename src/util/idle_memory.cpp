#include "util/idle_memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orbilux {

void configure_heap() {
#if defined(__GLIBC__)
  // glibc gives each new thread an arena of its own, up to eight per core, and
  // each keeps its own free pages; the program's threads mostly sleep, and two
  // arenas serve the few that allocate at once.
  mallopt(M_ARENA_MAX, 2);
#endif
}

void release_free_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace orbilux
