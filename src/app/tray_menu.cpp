/*
 * Holds the tray menu's fixed layout and turns the shell's tray callbacks into program actions.
 * tray_spec copies the layout into a TraySpec and binds closures that hold their own shared_ptr
 * copies of `app` and `state`. When an item is chosen, the shell passes its id to
 * handle_tray_menu_event, which matches it against fixed strings and two small tables. Window and
 * exit requests run on the calling thread, while state changes are spawned on the state's pools.
 * The ids written in the layout must equal those the handler tests, or the item does nothing.
 */
#include "app/tray_menu.h"

#include <utility>

#include "app/actions.h"
#include "app/events.h"
#include "platform/task_pool.h"
#include "shell/shell.h"

namespace orbilux {

namespace {

using Kind = TrayMenuEntry::Kind;

// A leaf with no children; submenus and the separator are written out in full below, with an empty
// id.
TrayMenuEntry item(std::string id, std::string label) {
  return {Kind::Item, std::move(id), std::move(label), {}};
}

}  // namespace

// A function-local static is built once, on the first call, and every call returns the same
// vector; tray_spec takes a copy of it.
const std::vector<TrayMenuEntry>& tray_menu_layout() {
  static const std::vector<TrayMenuEntry> layout = {
      item("next", "Next Wallpaper"),
      item("toggle_pause", "Pause / Resume"),
      {Kind::Submenu,
       {},
       "Change Frequency",
       {item("freq_manual", "Manual only"), item("freq_5m", "Every 5 minutes"),
        item("freq_15m", "Every 15 minutes"), item("freq_1h", "Every hour"), item("freq_1d", "Daily")}},
      {Kind::Submenu, {}, "Displays", {item("disp_all", "All displays"), item("disp_main", "Main display")}},
      {Kind::Separator, {}, {}, {}},
      item("check_updates", "Check for Updates\u2026"),
      item("open", "Open Orbilux"),
      item("quit", "Quit Orbilux"),
  };
  return layout;
}

void handle_tray_icon_event(AppHandle& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
      event.state == TrayIconEvent::ButtonState::Up) {
    app.show_main_window();
  }
}

void handle_tray_menu_event(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                            std::string_view id) {
  struct FrequencyItem {
    std::string_view id;
    ChangeFrequency frequency;
  };
  // These ids must match the submenu items of the layout exactly; a mismatch leaves that item
  // without any effect.
  static constexpr FrequencyItem FREQUENCIES[] = {
      {"freq_manual", ChangeFrequency::Manual},      {"freq_5m", ChangeFrequency::Every5Minutes},
      {"freq_15m", ChangeFrequency::Every15Minutes}, {"freq_1h", ChangeFrequency::Hourly},
      {"freq_1d", ChangeFrequency::Daily},
  };
  struct ScopeItem {
    std::string_view id;
    DisplayScope scope;
  };
  static constexpr ScopeItem SCOPES[] = {
      {"disp_all", DisplayScope::AllDisplays},
      {"disp_main", DisplayScope::MainDisplay},
  };

  // Plain items are tested first, then the two tables; each loop returns on a match, so an unknown
  // id falls through and calls nothing.
  if (id == "open") {
    app->show_main_window();
  } else if (id == "quit") {
    // Ends the process without waiting for any task, a running rotation included.
    app->exit(0);
  } else if (id == "next") {
    // Only "next" uses the network pool, since a rotation fetches listings over HTTPS; the tasks
    // keep `app` and `state` alive until they finish.
    state->services.network.spawn([app, state] { next_wallpaper(*app, *state); });
  } else if (id == "toggle_pause") {
    state->services.tasks.spawn([app, state] { toggle_paused(*app, *state); });
  } else if (id == "check_updates") {
    // The window is shown before the trigger is emitted; the payload is JSON null and the emit's
    // result is dropped.
    app->show_main_window();
    (void)app->emit(EVENT_TRIGGER_UPDATE_CHECK, "null");
  } else {
    for (const auto& f : FREQUENCIES) {
      if (id == f.id) {
        state->services.tasks.spawn(
            [app, state, frequency = f.frequency] { set_frequency(*app, *state, frequency); });
        return;
      }
    }
    for (const auto& s : SCOPES) {
      if (id == s.id) {
        state->services.tasks.spawn(
            [app, state, scope = s.scope] { set_display_scope(*app, *state, scope); });
        return;
      }
    }
  }
}

TraySpec tray_spec(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, std::string icon_png,
                   std::string icon_name) {
  TraySpec spec;
  spec.id = TRAY_ID;
  spec.tooltip = TRAY_TOOLTIP;
  spec.menu = tray_menu_layout();
  spec.icon_png = std::move(icon_png);
  spec.icon_name = std::move(icon_name);
  spec.on_menu_item = [app, state](std::string_view id) { handle_tray_menu_event(app, state, id); };
  spec.on_icon_event = [app](const TrayIconEvent& event) { handle_tray_icon_event(*app, event); };
  // The tray host leaving is passed on as a window event, and the window-event hook decides what
  // follows.
  spec.on_host_gone = [app] { app->send_window_event(WindowEvent::TrayHostGone); };
  return spec;
}

}  // namespace orbilux
