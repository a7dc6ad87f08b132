#include "app/events.h"

#include <cstdint>
#include <mutex>
#include <utility>

namespace orbilux {

namespace {

// The newest state handed to the page so far. Sending happens under the lock:
// the shell passes emissions and replies on to the page in the order they are
// made, so the order of revisions here is the order they are sent in. (The
// page's handlers may still see them in another order; it keeps the newest.)
struct SentState {
  std::mutex mu;
  std::uint64_t revision = 0;
};

SentState& sent_state() {
  static SentState* sent = new SentState;  // used by worker threads up to exit
  return *sent;
}

// A snapshot made by hand (revision 0) is not ordered against the others.
bool is_older(const StateSnapshot& snapshot, std::uint64_t sent_revision) {
  return snapshot.revision != 0 && snapshot.revision < sent_revision;
}

}  // namespace

void emit_state_changed(AppHandle& app, const StateSnapshot& snapshot) {
  std::string payload = serialize_state_snapshot(snapshot);
  SentState& sent = sent_state();
  std::lock_guard lock(sent.mu);
  if (is_older(snapshot, sent.revision)) return;
  if (snapshot.revision != 0) sent.revision = snapshot.revision;
  (void)app.emit(EVENT_STATE_CHANGED, std::move(payload));
}

void reply_with_state(const CommandCall& call, AppState& state, StateSnapshot snapshot) {
  std::string payload = serialize_state_snapshot(snapshot);
  SentState& sent = sent_state();
  std::lock_guard lock(sent.mu);
  if (is_older(snapshot, sent.revision)) {
    snapshot = state.snapshot();
    payload = serialize_state_snapshot(snapshot);
  }
  if (snapshot.revision != 0) sent.revision = snapshot.revision;
  call.reply(true, std::move(payload));
}

}  // namespace orbilux
