// The rotation's locked sections: what the rotation (rotation/) reads from the
// state and records in it between its network, file and setter work.
#include <algorithm>

#include "cache/cache_prune.h"
#include "store/app_state.h"
#include "store/history.h"
#include "store/inner_state.h"
#include "store/state_file.h"

namespace orbilux {

// A nullopt result means the caller has started a rotation and must end it with finish_rotation or
// finish_failed_rotation, because only those two clear is_loading. A snapshot result means a
// rotation is already running and nothing was changed.
std::optional<StateSnapshot> AppState::begin_rotation() {
  return with_inner([](InnerState& inner) -> std::optional<StateSnapshot> {
    if (inner.is_loading) return state_snapshot(inner);
    inner.is_loading = true;
    inner.error_message.reset();
    return std::nullopt;
  });
}

// Takes from the front, so candidates come out in the order the refills queued them. Returns
// nullopt on an empty queue.
std::optional<HubbleImage> AppState::take_candidate() {
  return with_inner([](InnerState& inner) -> std::optional<HubbleImage> {
    if (inner.candidates.empty()) return std::nullopt;
    HubbleImage front = std::move(inner.candidates.front());
    inner.candidates.pop_front();
    return front;
  });
}

// Uses the same page ring as refill_candidates: the last page wraps to 1. The advanced number is
// saved before returning, so the page counts as used even if its fetch fails.
std::uint32_t AppState::claim_listing_page() {
  return with_inner([&](InnerState& inner) {
    const std::uint32_t page = inner.next_page_number;
    inner.next_page_number = page % ARCHIVE_PAGE_COUNT + 1;
    save_state(*this, inner);
    return page;
  });
}

// Returns the raised streak for the caller to compare with its limit.
std::uint32_t AppState::count_failed_page() {
  return with_inner([](InnerState& inner) { return ++inner.unproductive_page_streak; });
}

// Returns the streak after the page: 0 when anything was queued, otherwise the raised count. The
// caller can test the result against EMPTY_PAGE_LIMIT directly.
std::uint32_t AppState::queue_unseen_candidates(std::vector<HubbleImage> parsed) {
  return with_inner([&](InnerState& inner) {
    std::optional<std::string_view> current_id;
    if (inner.current_image) current_id = inner.current_image->id;
    retain_unseen_candidates(parsed, inner.recent_image_ids, current_id);
    if (parsed.empty()) return ++inner.unproductive_page_streak;
    inner.unproductive_page_streak = 0;
    for (auto& c : parsed) inner.candidates.push_back(std::move(c));
    return inner.unproductive_page_streak;
  });
}

// The limit is passed in rather than read from a constant, so the caller decides which stop counts
// as exhaustion.
bool AppState::histories_exhausted(std::uint32_t empty_page_limit) {
  return with_inner([&](const InnerState& inner) {
    return inner.candidates.empty() && !inner.recent_image_ids.empty() &&
           inner.unproductive_page_streak >= empty_page_limit;
  });
}

// The current image's id and hash are kept, so it cannot come back straight after the reset.
// Nothing is saved here; the next claim_listing_page saves the state.
void AppState::reset_histories() {
  with_inner([](InnerState& inner) {
    inner.recent_image_ids.clear();
    if (inner.current_image) inner.recent_image_ids.push_back(inner.current_image->id);
    inner.recent_content_hashes.clear();
    if (inner.current_content_hash) inner.recent_content_hashes.push_back(*inner.current_content_hash);
    inner.unproductive_page_streak = 0;
  });
}

bool AppState::is_recent_content_hash(std::string_view hash) {
  return with_inner([&](const InnerState& inner) {
    const auto& hashes = inner.recent_content_hashes;
    return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
  });
}

DisplayScope AppState::display_scope() {
  return with_inner([](const InnerState& inner) { return inner.settings.display_scope; });
}

StateSnapshot AppState::finish_rotation(HubbleImage image, CachedImage cached) {
  // The shared preview is built before the lock is taken, which keeps that work out of the locked
  // section.
  PreviewDataUrl preview = shared_preview(std::move(cached.preview_data_url));
  return with_inner([&](InnerState& inner) {
    inner.is_loading = false;
    image.width = cached.width;
    image.height = cached.height;
    const std::string id = image.id;
    inner.current_image = std::move(image);
    inner.current_file_path = cached.path;
    inner.current_content_hash = cached.content_hash;
    inner.current_preview = std::move(preview);
    inner.error_message.reset();
    push_bounded(inner.recent_image_ids, id, RECENT_HISTORY_LIMIT);
    push_bounded(inner.recent_content_hashes, cached.content_hash, RECENT_HISTORY_LIMIT);
    const auto interval = interval_secs(inner.settings.frequency);
    if (inner.settings.is_paused || !interval) {
      inner.next_change_epoch_secs.reset();
    } else {
      // No next change time while paused or Manual. Otherwise it is the injected clock's now plus
      // the interval, for example now + 900 for Every15Minutes.
      inner.next_change_epoch_secs = services.clock.now_epoch_secs() + *interval;
    }
    // Pruning runs on the blocking executor with the new file protected. The task is spawned while
    // the lock is held.
    services.blocking.spawn([folder = cache_folder, keep = ProtectedPaths{cached.path}]() mutable {
      prune_cache_task(std::move(folder), std::move(keep));
    });
    save_state(*this, inner);
    return state_snapshot(inner);
  });
}

// `scheduled` stands in for the trigger. It or an overdue change time, together with an active
// unpaused schedule, is what moves the next change to now + RETRY_DELAY_SECS and saves that.
StateSnapshot AppState::finish_failed_rotation(std::string error, bool scheduled) {
  return with_inner([&](InnerState& inner) {
    inner.is_loading = false;
    inner.error_message = std::move(error);
    const std::uint64_t now = services.clock.now_epoch_secs();
    const bool change_was_due = inner.next_change_epoch_secs && *inner.next_change_epoch_secs <= now;
    if ((scheduled || change_was_due) && !inner.settings.is_paused &&
        interval_secs(inner.settings.frequency)) {
      inner.next_change_epoch_secs = now + RETRY_DELAY_SECS;
      save_state(*this, inner);
    }
    return state_snapshot(inner);
  });
}

}  // namespace orbilux
