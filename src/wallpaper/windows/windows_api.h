// The WinApi table that forwards to Windows itself (COM, user32, kernel32).
// Stateless: one shared instance serves every thread.
#pragma once

#include <memory>

#include "wallpaper/win_api.h"

namespace orbilux {

std::shared_ptr<const WinApi> windows_api();

}  // namespace orbilux
