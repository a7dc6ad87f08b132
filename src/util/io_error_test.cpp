#include "util/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>

namespace orbilux {
namespace {

TEST(IoErrorText, OsErrorsCarryTheSystemMessageAndCode) {
  const std::string enoent = std::strerror(ENOENT);
  EXPECT_EQ(IoError::from_errno(ENOENT).description(), enoent + " (os error 2)");
  EXPECT_EQ(
      IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory)).description(),
      enoent + " (os error 2)");
  EXPECT_EQ(IoError::from_error_code(std::error_code(ENOSPC, std::system_category())).os_code(), ENOSPC);
  // An error of another category is not an OS error: its own message only.
  const auto other = std::make_error_code(std::future_errc::broken_promise);
  EXPECT_EQ(IoError::from_error_code(other).description(), other.message());
  EXPECT_FALSE(IoError::from_error_code(other).os_code().has_value());
}

}  // namespace
}  // namespace orbilux
