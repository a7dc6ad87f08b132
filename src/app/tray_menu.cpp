#include "app/tray_menu.h"

#include <utility>

#include "app/events.h"
#include "platform/task_pool.h"
#include "rotation/rotation.h"

namespace orbilux {

namespace {

using Kind = TrayMenuEntry::Kind;

TrayMenuEntry item(std::string_view id, std::string_view label) { return {Kind::Item, id, label, {}}; }

}  // namespace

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

void show_main_window(AppHandle& app) { app.show_main_window(); }

void handle_tray_icon_event(AppHandle& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
      event.state == TrayIconEvent::ButtonState::Up) {
    show_main_window(app);
  }
}

void tray_next_wallpaper(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state) {
  StateSnapshot before = state->snapshot();
  before.is_loading = true;
  emit_state_changed(*app, before);
  emit_state_changed(*app, rotate_wallpaper(*state, RotationTrigger::Manual));
}

void tray_toggle_pause(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state) {
  emit_state_changed(*app, state->toggle_paused());
}

void tray_set_frequency(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                        ChangeFrequency frequency) {
  emit_state_changed(*app, state->set_frequency(frequency));
}

void tray_set_display_scope(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                            DisplayScope scope) {
  emit_state_changed(*app, state->set_display_scope(scope));
}

void spawn_set_frequency(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                         ChangeFrequency frequency) {
  task_pool().spawn([app, state, frequency] { tray_set_frequency(app, state, frequency); });
}

void spawn_set_display_scope(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                             DisplayScope scope) {
  task_pool().spawn([app, state, scope] { tray_set_display_scope(app, state, scope); });
}

void handle_tray_menu_event(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                            std::string_view id) {
  struct FrequencyItem {
    std::string_view id;
    ChangeFrequency frequency;
  };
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

  if (id == "open") {
    show_main_window(*app);
  } else if (id == "quit") {
    // Ends the process without waiting for any task, a running rotation included.
    app->exit(0);
  } else if (id == "next") {
    network_pool().spawn([app, state] { tray_next_wallpaper(app, state); });
  } else if (id == "toggle_pause") {
    task_pool().spawn([app, state] { tray_toggle_pause(app, state); });
  } else if (id == "check_updates") {
    show_main_window(*app);
    (void)app->emit(EVENT_TRIGGER_UPDATE_CHECK, "null");
  } else {
    for (const auto& f : FREQUENCIES) {
      if (id == f.id) return spawn_set_frequency(app, state, f.frequency);
    }
    for (const auto& s : SCOPES) {
      if (id == s.id) return spawn_set_display_scope(app, state, s.scope);
    }
  }
}

}  // namespace orbilux
