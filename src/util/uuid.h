// Random version-4 UUIDs (RFC 4122) from the kernel's generator, for cache
// file names and temporary download files. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orbilux {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // 36 characters, lower case: xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx.
  std::string hyphenated() const;
  // 32 lower-case hexadecimal digits without hyphens.
  std::string simple() const;
};

Uuid uuid_v4();

}  // namespace orbilux
