// The tray icon on Linux desktops: a StatusNotifierItem with its menu over
// D-Bus (libayatana-appindicator3), which falls back by itself to an XEmbed
// tray icon where no StatusNotifierItem host runs and registers as soon as a
// watcher appears. The menu comes from tray_menu_layout() and its items go to
// handle_tray_menu_event.
//
// Threads: main thread only, after gtk_init; the tray lives until the process
// ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "store/app_state.h"
#include "util/result.h"

namespace orbilux {

// Builds the menu and the icon and shows it. `icon_png` is the application
// icon (PNG bytes; empty when the application has none); when it cannot be
// written where the tray host can read it, the icon is the icon theme's
// `icon_name` instead (none when empty or not installed) and standard error
// says why. Fails, leaving nothing behind, when there is no display, the icon
// bytes are no image, or the indicator cannot be created. Called once.
Result<void, std::string> create_tray(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                      std::string_view icon_png, std::string_view icon_name);

// Whether a tray host shows the icon, so that a hidden window can be brought
// back from it: a StatusNotifierItem watcher reports a registered host (the
// icon is registered with it, or is on its way there), or the XEmbed fallback
// icon sits in a tray. False before create_tray. Asks the watcher over D-Bus
// (a short blocking call): meant for rare user actions such as closing the
// window.
bool tray_host_present();

// The object path of the icon's StatusNotifierItem on the session bus.
std::string tray_item_object_path();

}  // namespace orbilux
