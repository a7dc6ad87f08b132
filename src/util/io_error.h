// IoError: an I/O failure as the program reports it, by the system's message
// and code or by a message of its own. A plain value type: any thread.
#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace orbilux {

// An I/O failure: either an operating-system error code (described as the
// system's message followed by " (os error N)") or a failure with a message of
// its own (for example a lost background worker).
class IoError {
 public:
  static IoError from_errno(int code);
  // A system or generic category code counts as an OS error; any other
  // category is described by its own message.
  static IoError from_error_code(const std::error_code& ec);
  static IoError other(std::string message);

  std::optional<int> os_code() const { return os_code_; }
  std::string description() const;

 private:
  std::optional<int> os_code_;
  std::string message_;
};

}  // namespace orbilux
