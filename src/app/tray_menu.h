// The program's tray icon: its menu, what each item does, and the tray as the
// shell's tray is given it (tray_spec). Toolkit-free: src/shell/tray shows the
// menu and calls back with the chosen item's id.
//
// Threads: the handlers (handle_tray_menu_event, handle_tray_icon_event) run
// on the main thread and never wait for the state's mutex; they only start
// tasks on the state's services (the next item's rotation on the network pool,
// the others on the task pool), send window requests and emit events.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/tray.h"
#include "store/app_state.h"

namespace orbilux {

inline constexpr const char* TRAY_ID = "main-tray";
inline constexpr const char* TRAY_TOOLTIP = "Orbilux";

// The menu, top to bottom: built once, never changed.
const std::vector<TrayMenuEntry>& tray_menu_layout();

// Does what the chosen item stands for; an id that is not in the menu is
// ignored. Tasks get their own copies of `app` and `state` and are never
// awaited.
void handle_tray_menu_event(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                            std::string_view id);

// A left-button release shows the main window; every other event is ignored.
void handle_tray_icon_event(AppHandle& app, const TrayIconEvent& event);

// The program's tray: its id, tooltip and menu, the application icon
// (`icon_png`, PNG bytes, empty for none; `icon_name`, the icon theme's name
// for it), and the two handlers above bound to `app` and `state`.
TraySpec tray_spec(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, std::string icon_png,
                   std::string icon_name);

}  // namespace orbilux
