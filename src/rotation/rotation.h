// The rotation pipeline: turns queued archive candidates into the current
// wallpaper. Takes the next candidate (refilling the queue from the archive
// when it is empty), checks its details page, downloads and imports its image,
// skips a recently shown picture, applies it through the wallpaper setter and
// records the result in the state.
// Any worker thread; the state lock is taken only for the state's own short
// sections, never across the network, a download, an import or the setter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cache/cache_intake.h"
#include "hubble/errors.h"
#include "hubble/hubble_image.h"
#include "rotation/image_fetch.h"
#include "rotation/rotation_trigger.h"
#include "store/app_state.h"
#include "util/result.h"

namespace orbilux {

inline constexpr std::uint32_t MAX_ROTATION_ATTEMPTS = 6;
inline constexpr const char* INITIAL_ROTATION_ERROR = "No high-resolution Hubble wallpapers available.";

// What the attempts of one rotation came to.
struct RotationSuccess {
  HubbleImage resolved;  // the details page's record
  CachedImage cached;    // the new file in the cache
};
struct RotationOutcome {
  std::variant<RotationSuccess, std::string> value;  // success, or the last error
};

// Turns queued candidates into the current wallpaper; returns the final
// state. Returns at once with the current snapshot while another runs.
StateSnapshot rotate_wallpaper(AppState& state, RotationTrigger trigger);

// Up to MAX_ROTATION_ATTEMPTS candidates: the first that goes through. A
// download that fails for a cause on this machine (DownloadError::local), like
// a setter failure, ends the attempts at once.
RotationOutcome try_candidates(AppState& state);

// The next queued candidate, refilling (and once resetting the histories)
// when the queue is empty; none when the archive yields nothing new.
Result<std::optional<HubbleImage>, HubbleError> next_candidate(AppState& state);

// GET the candidate's details page and check it: the settled image, or
// Network / HttpStatus / Skipped with the check's reason.
Result<HubbleImage, HubbleError> fetch_details_page(AppState& state, const HubbleImage& candidate);

// The image address, then the fallback when it differs and the first failed
// for a cause that is not this machine's.
Result<CachedImage, DownloadError> download_with_fallback(AppState& state, const HubbleImage& resolved);

}  // namespace orbilux
