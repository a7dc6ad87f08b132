// Random bytes from the kernel's generator, asked directly: nothing in user
// space to load and seed first. Any thread.
#pragma once

#include <cstdint>
#include <span>

namespace orbilux {

// Fills `out` whole; false when the kernel gives none (a kernel without the
// call, or a sandbox that denies it), and then `out` is not to be used.
bool kernel_random_bytes(std::span<std::uint8_t> out);

}  // namespace orbilux
