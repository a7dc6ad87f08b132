#include "store/scheduler.h"

#include "platform/task_pool.h"
#include "store/clock.h"

namespace orbilux {

bool AppState::is_rotation_due() {
  return with_inner([](const InnerState& inner) {
    if (inner.is_loading) return false;
    if (inner.settings.is_paused) return false;
    if (inner.settings.frequency == ChangeFrequency::Manual) return false;
    // Without a wallpaper, only a first start (nothing scheduled) rotates at
    // once: after a failed rotation the retry time it set is waited for, so
    // an unreachable archive is asked every few minutes, not every pass.
    if (!inner.next_change_epoch_secs) return !inner.current_image || !inner.current_file_path;
    return *inner.next_change_epoch_secs <= now_epoch_secs();
  });
}

void scheduler_pass(AppState& state, const AnnounceFn& announce) {
  if (!state.is_rotation_due()) return;
  StateSnapshot snapshot = state.rotate_wallpaper(RotationTrigger::Scheduled);
  if (announce) announce(snapshot);
}

void scheduler_loop(PeriodicThread& thread, std::shared_ptr<AppState> state, AnnounceFn announce,
                    std::chrono::milliseconds tick) {
  thread.start([state = std::move(state), announce = std::move(announce)] { scheduler_pass(*state, announce); },
               tick);
}

}  // namespace orbilux
