// The default window icon from the executable's resources.
#include "platform/windows/default_icon.h"

namespace orbilux {
namespace {

constexpr int FALLBACK_ICON_PIXELS = 32;

}  // namespace

IconSize large_icon_size(int cx_metric, int cy_metric) {
  return IconSize{cx_metric > 0 ? cx_metric : FALLBACK_ICON_PIXELS,
                  cy_metric > 0 ? cy_metric : FALLBACK_ICON_PIXELS};
}

HICON load_default_window_icon() {
  const IconSize size = large_icon_size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  // The module's own resources (not the system's IDI_APPLICATION, which shares the id): the
  // loader picks the group's image closest to the size and scales it if none matches.
  HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(APP_ICON_RESOURCE_ID), IMAGE_ICON,
                           size.width, size.height, LR_DEFAULTCOLOR);
  return static_cast<HICON>(icon);
}

}  // namespace orbilux
