// The rotation pipeline's pieces outside AppState: its constants, the outcome
// of the attempts, and the details-page fetch. AppState::rotate_wallpaper and
// its helpers are declared in app_state.h and defined in rotation.cpp.
// Any worker thread; the state lock is taken only for short sections.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "cache/cache_intake.h"
#include "hubble/errors.h"
#include "hubble/hubble_image.h"
#include "util/result.h"

namespace orbilux {

class AppState;

inline constexpr std::uint32_t MAX_ROTATION_ATTEMPTS = 6;
inline constexpr std::uint64_t RETRY_DELAY_SECS = 300;
inline constexpr const char* INITIAL_ROTATION_ERROR = "No high-resolution Hubble wallpapers available.";

// What the attempts of one rotation came to.
struct RotationSuccess {
  HubbleImage resolved;  // the details page's record
  CachedImage cached;    // the new file in the cache
};
struct RotationOutcome {
  std::variant<RotationSuccess, std::string> value;  // success, or the last error
};

// GET the candidate's details page and check it: the settled image, or
// Network / HttpStatus / Skipped with the check's reason.
Result<HubbleImage, HubbleError> fetch_details_page(AppState& state, const HubbleImage& candidate);

}  // namespace orbilux
