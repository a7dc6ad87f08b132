// Starting another program: the one way the program starts a child it runs
// itself (its own restart, the package installer). Callable from any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orbilux {

// Starts `path` (an absolute path: nothing is looked up in PATH, no shell
// runs) with `args` after it, in this process's environment. The child gets
// only the standard streams of this process's descriptors and an empty signal
// mask, whatever the calling thread blocks. Returns 0 and sets `pid`, or the
// error number: a file that is no program gives ENOEXEC, not /bin/sh. With
// `stderr_fd` given, the child's standard error is that descriptor instead.
int spawn_program(const std::string& path, const std::vector<std::string>& args, pid_t& pid,
                  int stderr_fd = -1);

}  // namespace orbilux
