// The small operations behind the state commands and tray items.
#include "store/app_state.h"
#include "store/history.h"
#include "store/inner_state.h"
#include "store/state_file.h"
#include "util/path_text.h"

namespace orbilux {

StateSnapshot AppState::snapshot() {
  return with_inner([](const InnerState& inner) { return state_snapshot(inner); });
}

StateSnapshot AppState::set_frequency(ChangeFrequency frequency) {
  return with_inner([&](InnerState& inner) {
    inner.settings.frequency = frequency;
    if (std::optional<std::uint32_t> interval = interval_secs(frequency)) {
      inner.settings.is_paused = false;
      inner.next_change_epoch_secs = services.clock.now_epoch_secs() + *interval;
    } else {
      // The pause flag stays as it was: it means nothing under manual and is
      // cleared by the next timed frequency.
      inner.next_change_epoch_secs.reset();
    }
    save_state(*this, inner);
    return state_snapshot(inner);
  });
}

StateSnapshot AppState::toggle_paused() {
  return with_inner([&](InnerState& inner) {
    std::optional<std::uint32_t> interval = interval_secs(inner.settings.frequency);
    if (!interval) return state_snapshot(inner);
    inner.settings.is_paused = !inner.settings.is_paused;
    if (inner.settings.is_paused) {
      inner.next_change_epoch_secs.reset();
    } else {
      inner.next_change_epoch_secs = services.clock.now_epoch_secs() + *interval;
    }
    save_state(*this, inner);
    return state_snapshot(inner);
  });
}

StateSnapshot AppState::set_display_scope(DisplayScope scope) {
  std::optional<std::filesystem::path> path = with_inner([&](InnerState& inner) {
    inner.settings.display_scope = scope;
    save_state(*this, inner);
    return inner.current_file_path;
  });

  // The wallpaper change runs without the lock: another operation may take it
  // meanwhile, and the file is applied with this call's scope. Without a file
  // to apply nothing was tried, so an error that stands (a failed rotation's)
  // is still true and stays.
  if (!path || !path_metadata_readable(*path)) return snapshot();
  Result<void, WallpaperError> applied = wallpaper_setter->set_wallpaper(*path, scope);

  return with_inner([&](InnerState& inner) {
    if (applied.ok()) {
      inner.error_message.reset();
    } else {
      inner.error_message = applied.error().display_text();
    }
    return state_snapshot(inner);
  });
}

void AppState::remember_image_id(std::string_view id) {
  with_inner([&](InnerState& inner) {
    push_bounded(inner.recent_image_ids, std::string(id), RECENT_HISTORY_LIMIT);
    save_state(*this, inner);
  });
}

void AppState::save_pending_state() {
  with_inner([&](InnerState& inner) {
    if (inner.save_pending) save_state(*this, inner);
  });
}

std::optional<std::filesystem::path> AppState::current_file_path() {
  return with_inner([](const InnerState& inner) { return inner.current_file_path; });
}

ScheduleState AppState::schedule_state() {
  return with_inner([](const InnerState& inner) {
    ScheduleState s;
    s.is_loading = inner.is_loading;
    s.is_paused = inner.settings.is_paused;
    s.frequency = inner.settings.frequency;
    s.has_wallpaper = inner.current_image && inner.current_file_path;
    s.next_change_epoch_secs = inner.next_change_epoch_secs;
    return s;
  });
}

}  // namespace orbilux
