// The tray icon's menu: its fixed layout, what each item does, and the four
// tray tasks that the items start. Toolkit-free: src/shell/tray builds the
// real menu from tray_menu_layout() and calls handle_tray_menu_event.
//
// Threads: the handlers (handle_tray_menu_event, handle_tray_icon_event,
// show_main_window) run on the main thread and never wait for the state's
// mutex; they only start tasks (the next item's rotation on network_pool(),
// the others on task_pool()), send window requests and emit events. The tray_*
// task bodies run on a worker thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "store/app_state.h"
#include "store/settings.h"

namespace orbilux {

inline constexpr const char* TRAY_ID = "main-tray";
inline constexpr const char* TRAY_TOOLTIP = "Orbilux";

// One entry of the menu. Submenus and the separator have no id of their own.
struct TrayMenuEntry {
  enum class Kind { Item, Submenu, Separator };
  Kind kind;
  std::string_view id;                  // items only
  std::string_view label;               // items and submenus
  std::vector<TrayMenuEntry> children;  // submenus only
};

// The menu, top to bottom: built once, never changed.
const std::vector<TrayMenuEntry>& tray_menu_layout();

// Does what the chosen item stands for; an id that is not in the menu is
// ignored. Tasks get their own copies of `app` and `state` and are never
// awaited.
void handle_tray_menu_event(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                            std::string_view id);

// What the tray host reports of the pointer on the icon. The Linux hosts report
// only activations: a primary activation arrives as a left-button release.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

// A left-button release shows the main window; every other event is ignored.
void handle_tray_icon_event(AppHandle& app, const TrayIconEvent& event);

// Un-minimises, shows and focuses the main window; nothing when there is none.
void show_main_window(AppHandle& app);

// Start the matching task; its handle is dropped at once.
void spawn_set_frequency(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                         ChangeFrequency frequency);
void spawn_set_display_scope(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                             DisplayScope scope);

// The task bodies (worker threads). Each announces its result with
// emit_state_changed; the next item announces twice: the state as it was
// with isLoading true, then the rotation's result.
void tray_next_wallpaper(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state);
void tray_toggle_pause(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state);
void tray_set_frequency(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                        ChangeFrequency frequency);
void tray_set_display_scope(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                            DisplayScope scope);

}  // namespace orbilux
