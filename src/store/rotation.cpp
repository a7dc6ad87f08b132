// The rotation pipeline: candidates from the queue (refilled from the archive
// when empty), the details check, the download and import, the duplicate
// check, the wallpaper setter, and the final section that records the result.
#include "store/rotation.h"

#include <algorithm>
#include <system_error>

#include "cache/cache_prune.h"
#include "hubble/details.h"
#include "platform/task_pool.h"
#include "store/app_state.h"
#include "store/clock.h"
#include "store/download.h"
#include "store/history.h"
#include "store/refill.h"
#include "store/state_file.h"

namespace orbilux {
namespace {

// Errors, including a file that is already gone, are discarded.
void delete_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The text a setter failure leaves as the error message: the missing file's
// display text, or the system's text alone without the generic prefix.
std::string setter_error_text(const WallpaperError& e) {
  return e.kind == WallpaperError::Kind::NotFound ? e.display_text() : e.text;
}

}  // namespace

// Network and HttpStatus errors from the fetch pass through unchanged. A failed check becomes
// Skipped carrying the check's reason. try_candidates treats each of these as a cue to move on to
// the next candidate.
Result<HubbleImage, HubbleError> fetch_details_page(AppState& state, const HubbleImage& candidate) {
  auto text = fetch_page_text(*state.http_client, candidate.details_url);
  if (!text) return err(std::move(text).error());
  auto checked = check_details_page(*text, candidate);
  if (!checked) return err(HubbleError::Skipped{std::move(checked).error()});
  return std::move(checked).value();
}

// Only an empty queue triggers a refill. The result is Ok(nullopt) when nothing is queued even
// after the refill and the possible reset; try_candidates reports that as NoMatches.
Result<std::optional<HubbleImage>, HubbleError> AppState::next_candidate() {
  auto take_front = [this] {
    return with_inner([](InnerState& inner) -> std::optional<HubbleImage> {
      if (inner.candidates.empty()) return std::nullopt;
      HubbleImage front = std::move(inner.candidates.front());
      inner.candidates.pop_front();
      return front;
    });
  };
  if (auto c = take_front()) return std::optional<HubbleImage>(std::move(c));

  if (auto refilled = refill_candidates(*this); !refilled) return err(std::move(refilled).error());

  // A reset needs three things: the refill stopped at EMPTY_PAGE_LIMIT, nothing was queued, and
  // there is history to clear. A refill that gave up on fetch failures has already returned its
  // error above.
  const bool reset = with_inner([](const InnerState& inner) {
    return inner.candidates.empty() && !inner.recent_image_ids.empty() &&
           inner.unproductive_page_streak >= EMPTY_PAGE_LIMIT;
  });
  if (reset) {
    // The archive has nothing new: start the histories over, keeping only the
    // current image. Saved by the next refill's first page claim.
    with_inner([](InnerState& inner) {
      inner.recent_image_ids.clear();
      if (inner.current_image) inner.recent_image_ids.push_back(inner.current_image->id);
      inner.recent_content_hashes.clear();
      if (inner.current_content_hash) inner.recent_content_hashes.push_back(*inner.current_content_hash);
      // The streak goes back to zero so that the second refill gets a full run of pages before a
      // limit stops it.
      inner.unproductive_page_streak = 0;
    });
    if (auto refilled = refill_candidates(*this); !refilled) return err(std::move(refilled).error());
  }
  return take_front();
}

Result<CachedImage, std::string> AppState::download_with_fallback(const HubbleImage& resolved) {
  // The fallback is tried only when it exists and differs from the main URL. If the fallback is
  // tried, its result (success or error) replaces the first error.
  auto first = download_image(*this, resolved.image_url, resolved.id);
  if (first) return first;
  if (resolved.fallback_image_url && *resolved.fallback_image_url != resolved.image_url) {
    return download_image(*this, *resolved.fallback_image_url, resolved.id);
  }
  return first;
}

RotationOutcome AppState::try_candidates() {
  // This text is returned only if every attempt ends at the details, download or duplicate step
  // without setting a new value.
  std::string last_error = INITIAL_ROTATION_ERROR;
  for (std::uint32_t attempt = 0; attempt < MAX_ROTATION_ATTEMPTS; ++attempt) {
    auto next = next_candidate();
    // A refill error or an empty queue ends the rotation at once, without using up the remaining
    // attempts.
    if (!next) return {fmt_hubble_error(next.error())};
    if (!next->has_value()) return {fmt_hubble_error(HubbleError::NoMatches{})};
    const HubbleImage candidate = std::move(**next);

    auto resolved = fetch_details_page(*this, candidate);
    if (!resolved) {
      last_error = fmt_hubble_error(resolved.error());
      remember_image_id(candidate.id);
      continue;
    }

    auto cached = download_with_fallback(*resolved);
    if (!cached) {
      last_error = std::move(cached).error();
      remember_image_id(resolved->id);
      continue;
    }

    // Catches the same picture published under another id. The downloaded file's content hash is
    // compared with the recent hashes, and on a match the file is deleted because it will not be
    // used.
    const bool duplicate = with_inner([&](const InnerState& inner) {
      const auto& hashes = inner.recent_content_hashes;
      return std::find(hashes.begin(), hashes.end(), cached->content_hash) != hashes.end();
    });
    if (duplicate) {
      delete_quietly(cached->path);
      remember_image_id(resolved->id);
      continue;
    }

    const DisplayScope scope =
        with_inner([](const InnerState& inner) { return inner.settings.display_scope; });
    auto applied = wallpaper_setter->set_wallpaper(cached->path, scope);
    // A setter failure ends the rotation without trying another candidate, and the new file is
    // removed from the cache.
    if (!applied) {
      delete_quietly(cached->path);
      return {setter_error_text(applied.error())};
    }
    return {RotationSuccess{std::move(resolved).value(), std::move(cached).value()}};
  }
  return {std::move(last_error)};
}

// The lock is held only for the two short sections, not across the network and file work in
// try_candidates. While is_loading is set, a second call returns the current snapshot without
// rotating, and this call clears is_loading when it ends.
StateSnapshot AppState::rotate_wallpaper(RotationTrigger trigger) {
  {
    Locked inner = lock();
    if (inner->is_loading) return state_snapshot(*inner);
    inner->is_loading = true;
    inner->error_message.reset();
  }

  RotationOutcome outcome = try_candidates();

  Locked inner = lock();
  inner->is_loading = false;
  if (auto* success = std::get_if<RotationSuccess>(&outcome.value)) {
    HubbleImage image = std::move(success->resolved);
    // The width and height measured from the cached file replace the details page's values.
    image.width = success->cached.width;
    image.height = success->cached.height;
    const std::string id = image.id;
    inner->current_image = std::move(image);
    inner->current_file_path = success->cached.path;
    inner->current_content_hash = success->cached.content_hash;
    inner->current_preview = std::move(success->cached.preview_data_url);
    inner->error_message.reset();
    push_bounded(inner->recent_image_ids, id, RECENT_HISTORY_LIMIT);
    push_bounded(inner->recent_content_hashes, success->cached.content_hash, RECENT_HISTORY_LIMIT);
    const auto interval = interval_secs(inner->settings.frequency);
    // When paused or Manual, no next change time is set. Otherwise it is now plus the interval:
    // Hourly at now = 1000 gives 4600.
    if (inner->settings.is_paused || !interval) {
      inner->next_change_epoch_secs.reset();
    } else {
      inner->next_change_epoch_secs = now_epoch_secs() + *interval;
    }
    // The cache is pruned on the blocking pool, with the new wallpaper file protected. The task is
    // only spawned here, while the lock is still held.
    blocking_pool().spawn([folder = cache_folder, keep = ProtectedPaths{success->cached.path}]() mutable {
      prune_cache_task(std::move(folder), std::move(keep));
    });
    save_state(*this, *inner);
  } else {
    inner->error_message = std::get<std::string>(std::move(outcome.value));
    const std::uint64_t now = now_epoch_secs();
    // The retry time is set only for a scheduled run or an overdue change. A manual rotation that
    // fails before its due time keeps the schedule. A scheduled failure at now = 1000 sets the
    // next change to 1300.
    const bool change_was_due = inner->next_change_epoch_secs && *inner->next_change_epoch_secs <= now;
    if ((trigger == RotationTrigger::Scheduled || change_was_due) && !inner->settings.is_paused &&
        interval_secs(inner->settings.frequency)) {
      inner->next_change_epoch_secs = now + RETRY_DELAY_SECS;
      save_state(*this, *inner);
    }
  }
  return state_snapshot(*inner);
}

}  // namespace orbilux
