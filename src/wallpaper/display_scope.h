// DisplayScope: which displays receive a new wallpaper.
#pragma once

#include <cstdint>

namespace orbilux {

enum class DisplayScope : std::uint8_t {
  AllDisplays = 0,  // "allDisplays"
  MainDisplay = 1,  // "mainDisplay"
};

}  // namespace orbilux
