// Writing a whole buffer to a file descriptor: write() may take less than it
// is given, or be interrupted by a signal before it takes anything.
#pragma once

#include <string_view>

namespace orbilux {

// Writes all of `bytes` to `fd`. False with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

}  // namespace orbilux
