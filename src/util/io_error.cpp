/*
 * Builds IoError values from an errno, a std::error_code or a message of its own, and renders them
 * as text, preferring the OS code whenever one is set.
 */
#include "util/io_error.h"

namespace orbilux {

IoError IoError::from_errno(int code) {
  IoError e;
  e.os_code_ = code;
  return e;
}

IoError IoError::from_error_code(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return from_errno(ec.value());
  }
  return other(ec.message());
}

IoError IoError::other(std::string message) {
  IoError e;
  e.message_ = std::move(message);
  return e;
}

std::string IoError::description() const {
  // With no OS code, the failure's own message is the whole text.
  if (!os_code_) return message_;
  return std::system_category().message(*os_code_) + " (os error " + std::to_string(*os_code_) + ")";
}

}  // namespace orbilux
