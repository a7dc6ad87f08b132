#include "rotation/scheduler.h"

#include "platform/task_pool.h"
#include "rotation/rotation.h"

namespace orbilux {

bool is_rotation_due(const ScheduleState& schedule, std::uint64_t now) {
  if (schedule.is_loading) return false;
  if (schedule.is_paused) return false;
  if (schedule.frequency == ChangeFrequency::Manual) return false;
  if (!schedule.next_change_epoch_secs) return !schedule.has_wallpaper;
  if (*schedule.next_change_epoch_secs <= now) return true;
  // Without a wallpaper, the retry time a failed rotation set is waited for,
  // so an unreachable archive is asked every few minutes, not every pass;
  // but a longer wait (a daily schedule chosen before any picture came)
  // would leave the desktop without one, so it is not waited for.
  return !schedule.has_wallpaper && *schedule.next_change_epoch_secs - now > RETRY_DELAY_SECS;
}

bool is_rotation_due(AppState& state) {
  return is_rotation_due(state.schedule_state(), state.services.clock.now_epoch_secs());
}

void scheduler_pass(AppState& state, const AnnounceFn& announce) {
  // A change whose save failed (a full or read-only folder) reaches the file
  // once there is room again, without waiting for another change.
  state.save_pending_state();
  if (!is_rotation_due(state)) return;
  StateSnapshot snapshot = rotate_wallpaper(state, RotationTrigger::Scheduled);
  if (announce) announce(snapshot);
}

void scheduler_loop(PeriodicThread& thread, std::shared_ptr<AppState> state, AnnounceFn announce,
                    std::chrono::milliseconds tick) {
  thread.start(
      [state = std::move(state), announce = std::move(announce)] { scheduler_pass(*state, announce); }, tick,
      "orbilux-sched");
}

}  // namespace orbilux
