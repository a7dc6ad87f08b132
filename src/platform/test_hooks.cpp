/*
 * Each hook reads its variable (for the clock offset, the file that variable names) only after
 * build::TEST_HOOKS is checked. An absent or malformed value gets the same empty string, nullopt
 * or zero that a build without hooks returns. Most strings pass through as they are. The privilege
 * program, the bridge token and the two time limits are checked for shape first, and the clock
 * offset is parsed anew on every call.
 */
#include "platform/test_hooks.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "orbilux/build_config.h"
#include "util/file_read.h"

namespace orbilux {

bool test_hooks_enabled() { return build::TEST_HOOKS; }

std::vector<std::string> test_connect_to() {
  std::vector<std::string> entries;
  if (!build::TEST_HOOKS) return entries;
  const char* value = std::getenv("ORBILUX_TEST_CONNECT_TO");
  if (value == nullptr) return entries;
  std::string_view rest(value);
  // Splits on commas and drops empty pieces, so "a,,b," yields just "a" and "b". The last piece
  // has no comma after it, so find gives npos, substr takes all that is left, and the loop ends.
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    if (!entry.empty()) entries.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return entries;
}

std::string test_ca_file() {
  if (!build::TEST_HOOKS) return {};
  const char* value = std::getenv("ORBILUX_TEST_CA_FILE");
  return value != nullptr ? std::string(value) : std::string();
}

std::string test_bundle_type() {
  if (!build::TEST_HOOKS) return {};
  const char* value = std::getenv("ORBILUX_TEST_BUNDLE_TYPE");
  return value != nullptr ? std::string(value) : std::string();
}

std::string test_updater_public_key() {
  if (!build::TEST_HOOKS) return {};
  const char* value = std::getenv("ORBILUX_TEST_UPDATER_PUBLIC_KEY");
  return value != nullptr ? std::string(value) : std::string();
}

std::string test_privilege_program() {
  if (!build::TEST_HOOKS) return {};
  const char* value = std::getenv("ORBILUX_TEST_PRIVILEGE_PROGRAM");
  // Only a value starting with '/' is taken, so a relative name such as "prompt" gives the empty
  // string.
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string test_bridge_token() {
  if (!build::TEST_HOOKS) return {};
  const char* value = std::getenv("ORBILUX_TEST_BRIDGE_TOKEN");
  if (value == nullptr) return {};
  const std::string_view text(value);
  // Exactly 64 characters, all from the lower-case set: an upper-case digit or a 63-character
  // value gives the empty string.
  if (text.size() != 64 || text.find_first_not_of("0123456789abcdef") != std::string_view::npos) return {};
  return std::string(text);
}

bool test_close_on_signal() {
  return build::TEST_HOOKS && std::getenv("ORBILUX_TEST_CLOSE_ON_SIGUSR1") != nullptr;
}

namespace {

// The variable `name` as a whole number of seconds from 1 to 3600.
std::optional<std::chrono::seconds> seconds_from_env(const char* name) {
  if (!build::TEST_HOOKS) return std::nullopt;
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  int seconds = 0;
  const std::string_view text(value);
  // from_chars takes no leading space or '+', and the end check rejects any suffix. So "30"
  // passes, " 30" and "30s" fail the parse, and "0" or "-5" fail the range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 3600)
    return std::nullopt;
  return std::chrono::seconds(seconds);
}

}  // namespace

std::optional<std::chrono::seconds> test_stall_timeout() {
  return seconds_from_env("ORBILUX_TEST_STALL_SECONDS");
}

std::optional<std::chrono::seconds> test_download_deadline() {
  return seconds_from_env("ORBILUX_TEST_DOWNLOAD_DEADLINE_SECONDS");
}

std::chrono::seconds test_clock_offset() {
  if (!build::TEST_HOOKS) return std::chrono::seconds(0);
  const char* file = std::getenv("ORBILUX_TEST_CLOCK_OFFSET_FILE");
  if (file == nullptr) return std::chrono::seconds(0);
  auto read = read_regular_file(file, 64);
  if (!read) return std::chrono::seconds(0);
  std::string_view text = read.value();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long long seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::chrono::seconds(0);
  // A century either way: far enough for any test, and the clock's sum cannot overflow.
  constexpr long long LIMIT = 100LL * 366 * 24 * 60 * 60;
  // LIMIT is 100 × 366 × 86,400 = 3,162,240,000 seconds; a value past it either way gives zero,
  // not a clamped offset.
  if (seconds < -LIMIT || seconds > LIMIT) return std::chrono::seconds(0);
  return std::chrono::seconds(seconds);
}

}  // namespace orbilux
