// The processor architecture this program was compiled for, in the names that
// the update endpoint's {{arch}} and its platform keys use ("linux-x86_64").
// Taken from the compiler's own target, so a package built on another machine
// asks for that machine's updates. A constant: any thread.
#pragma once

#include <string_view>

namespace orbilux {

inline constexpr std::string_view TARGET_ARCH =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
    "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
    // No update is published for it: the check then finds no package for this platform.
    "unknown";
#endif

}  // namespace orbilux
