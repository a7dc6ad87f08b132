#include "store/scheduler.h"

#include "platform/task_pool.h"
#include "store/clock.h"
#include "store/rotation.h"

namespace orbilux {

bool AppState::is_rotation_due() {
  return with_inner([](const InnerState& inner) {
    if (inner.is_loading) return false;
    if (inner.settings.is_paused) return false;
    if (inner.settings.frequency == ChangeFrequency::Manual) return false;
    const bool has_wallpaper = inner.current_image && inner.current_file_path;
    if (!inner.next_change_epoch_secs) return !has_wallpaper;
    const std::uint64_t now = now_epoch_secs();
    if (*inner.next_change_epoch_secs <= now) return true;
    // Without a wallpaper, the retry time a failed rotation set is waited for,
    // so an unreachable archive is asked every few minutes, not every pass;
    // but a longer wait (a daily schedule chosen before any picture came)
    // would leave the desktop without one, so it is not waited for.
    return !has_wallpaper && *inner.next_change_epoch_secs - now > RETRY_DELAY_SECS;
  });
}

void scheduler_pass(AppState& state, const AnnounceFn& announce) {
  if (!state.is_rotation_due()) return;
  StateSnapshot snapshot = state.rotate_wallpaper(RotationTrigger::Scheduled);
  if (announce) announce(snapshot);
}

void scheduler_loop(PeriodicThread& thread, std::shared_ptr<AppState> state, AnnounceFn announce,
                    std::chrono::milliseconds tick) {
  thread.start(
      [state = std::move(state), announce = std::move(announce)] { scheduler_pass(*state, announce); }, tick);
}

}  // namespace orbilux
