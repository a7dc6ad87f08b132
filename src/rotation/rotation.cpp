// The rotation pipeline: candidates from the queue (refilled from the archive
// when empty), the details check, the download and import, the duplicate
// check, the wallpaper setter, and the final section that records the result.
#include "rotation/rotation.h"

#include <filesystem>
#include <system_error>

#include "hubble/details.h"
#include "rotation/image_fetch.h"
#include "rotation/refill.h"

namespace orbilux {
namespace {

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

Result<HubbleImage, HubbleError> fetch_details_page(AppState& state, const HubbleImage& candidate) {
  auto text = fetch_page_text(*state.http_client, candidate.details_url);
  if (!text) return err(std::move(text).error());
  auto checked = check_details_page(*text, candidate);
  if (!checked) return err(HubbleError::Skipped{std::move(checked).error()});
  return std::move(checked).value();
}

Result<std::optional<HubbleImage>, HubbleError> next_candidate(AppState& state) {
  if (auto c = state.take_candidate()) return std::optional<HubbleImage>(std::move(c));

  if (auto refilled = refill_candidates(state); !refilled) return err(std::move(refilled).error());

  if (state.histories_exhausted(EMPTY_PAGE_LIMIT)) {
    // The archive has nothing new: start the histories over, keeping only the
    // current image. Saved by the next refill's first page claim.
    state.reset_histories();
    if (auto refilled = refill_candidates(state); !refilled) return err(std::move(refilled).error());
  }
  return state.take_candidate();
}

Result<CachedImage, DownloadError> download_with_fallback(AppState& state, const HubbleImage& resolved) {
  auto first = download_image(state, resolved.image_url, resolved.id);
  if (first || first.error().local) return first;
  if (resolved.fallback_image_url && *resolved.fallback_image_url != resolved.image_url) {
    return download_image(state, *resolved.fallback_image_url, resolved.id);
  }
  return first;
}

RotationOutcome try_candidates(AppState& state) {
  std::string last_error = INITIAL_ROTATION_ERROR;
  for (std::uint32_t attempt = 0; attempt < MAX_ROTATION_ATTEMPTS; ++attempt) {
    auto next = next_candidate(state);
    if (!next) return {fmt_hubble_error(next.error())};
    if (!next->has_value()) return {fmt_hubble_error(HubbleError::NoMatches{})};
    const HubbleImage candidate = std::move(**next);

    auto resolved = fetch_details_page(state, candidate);
    if (!resolved) {
      last_error = fmt_hubble_error(resolved.error());
      state.remember_image_id(candidate.id);
      continue;
    }

    auto cached = download_with_fallback(state, *resolved);
    if (!cached) {
      DownloadError failed = std::move(cached).error();
      // A folder here that cannot be written fails every image alike: no
      // other is fetched, and this one is not to blame, so its id is not
      // remembered.
      if (failed.local) return {std::move(failed.text)};
      last_error = std::move(failed.text);
      state.remember_image_id(resolved->id);
      continue;
    }

    if (state.is_recent_content_hash(cached->content_hash)) {
      delete_quietly(cached->path);
      state.remember_image_id(resolved->id);
      continue;
    }

    const DisplayScope scope = state.display_scope();
    auto applied = state.wallpaper_setter->set_wallpaper(cached->path, scope);
    if (!applied) {
      delete_quietly(cached->path);
      return {setter_error_text(applied.error())};
    }
    return {RotationSuccess{std::move(resolved).value(), std::move(cached).value()}};
  }
  return {std::move(last_error)};
}

StateSnapshot rotate_wallpaper(AppState& state, RotationTrigger trigger) {
  if (std::optional<StateSnapshot> running = state.begin_rotation()) return std::move(*running);

  RotationOutcome outcome = try_candidates(state);

  if (auto* success = std::get_if<RotationSuccess>(&outcome.value)) {
    return state.finish_rotation(std::move(success->resolved), std::move(success->cached));
  }
  return state.finish_failed_rotation(std::get<std::string>(std::move(outcome.value)),
                                      trigger == RotationTrigger::Scheduled);
}

}  // namespace orbilux
