// Refilling the queue of candidates from the archive's wallpaper listing
// pages: page numbers cycle through 1..25 (each claimed and saved before it is
// fetched), and one unproductive-page counter, kept in the shared state across
// refills, decides when a refill gives up with or without an error.
// Called from the rotation's task thread; takes the state lock only for short
// sections, never across the network or the parsing.
#pragma once

#include <cstdint>
#include <string>

#include "hubble/errors.h"
#include "hubble/hubble_image.h"
#include "util/result.h"

namespace orbilux {

class AppState;
class HttpClient;

inline constexpr std::uint32_t FAILED_PAGE_LIMIT = 3;
inline constexpr std::uint32_t EMPTY_PAGE_LIMIT = 25;

// https://<site>/images/archive/wallpapers/ for page 1, .../page/<n>/ after.
std::string listing_page_url(std::uint32_t page);

// GET a page as text (invalid UTF-8 replaced by U+FFFD): Network when the
// request fails, HttpStatus outside 200..299 (the body unread).
Result<std::string, HubbleError> fetch_page_text(HttpClient& client, const std::string& url);

// Reads listing pages until one yields new candidates (appended to the
// queue), or a limit is reached. Success does not mean the queue has entries.
Result<void, HubbleError> refill_candidates(AppState& state);

}  // namespace orbilux
