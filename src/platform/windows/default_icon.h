// The application's default window icon on Windows: the executable's own icon group,
// loaded at the system's large-icon size for the main window and the tray icon.
// Any thread may call these; the caller owns a returned icon (DestroyIcon).
#pragma once

#include <windows.h>

namespace orbilux {

// The icon group of the executable's resources (orbilux.rc) that holds the application icon.
inline constexpr WORD APP_ICON_RESOURCE_ID = 32512;

struct IconSize {
  int width = 0;
  int height = 0;
};

// The size to load the icon at from the SM_CXICON and SM_CYICON metrics: a dimension the
// system reports as zero or less (no display, a broken metric) becomes 32 pixels.
IconSize large_icon_size(int cx_metric, int cy_metric);

// The icon group APP_ICON_RESOURCE_ID of the running executable at the large-icon size, or
// nullptr when the executable has none or it cannot be loaded (the application then has no
// default icon, which is not an error).
HICON load_default_window_icon();

}  // namespace orbilux
