// Who started a rotation; it decides only whether a failed rotation schedules
// a retry. Plain value type.
#pragma once

#include <cstdint>

namespace orbilux {

enum class RotationTrigger : std::uint8_t {
  Manual = 0,     // the command next_wallpaper and the tray item next
  Scheduled = 1,  // the scheduler loop
};

}  // namespace orbilux
