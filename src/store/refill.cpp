/*
 * Builds archive listing-page URLs, fetches pages as text, and adds to the candidate queue the
 * parsed images that are neither the current image nor in the recent-id history. refill_candidates
 * steps through the listing pages as a ring starting at the saved next_page_number. It claims and
 * saves each page before fetching it, parses the page for the wallpaper setter's aspect ratio,
 * then filters and queues under the state lock. One streak counter is raised by failed fetches and
 * by pages that add nothing. The call ends with success as soon as a page queues anything, and
 * with an error or an empty queue once the streak reaches a limit.
 */
#include "store/refill.h"

#include <algorithm>

#include "hubble/listing.h"
#include "orbilux/build_config.h"
#include "platform/http_client.h"
#include "store/app_state.h"
#include "store/state_file.h"

namespace orbilux {

// Page 1 is the bare archive path, with no "page/1/" suffix. Page 3 gives
// ".../wallpapers/page/3/".
std::string listing_page_url(std::uint32_t page) {
  std::string url = std::string("https://") + build::kArchiveSiteHost + "/images/archive/wallpapers/";
  if (page != 1) url += "page/" + std::to_string(page) + "/";
  return url;
}

void retain_unseen_candidates(std::vector<HubbleImage>& candidates,
                              const std::vector<std::string>& recent_image_ids,
                              const std::optional<std::string_view>& current_id) {
  std::erase_if(candidates, [&](const HubbleImage& c) {
    // The current image is dropped even when its id is not in the recent history.
    if (current_id && c.id == *current_id) return true;
    return std::find(recent_image_ids.begin(), recent_image_ids.end(), c.id) != recent_image_ids.end();
  });
}

Result<std::string, HubbleError> fetch_page_text(HttpClient& client, const std::string& url) {
  auto response = client.get_text(url);
  if (!response) return err(HubbleError::Network{response.error().description()});
  // Any status outside 200–299 is an error, whatever body came with it.
  if (response->status < 200 || response->status > 299) {
    return err(HubbleError::HttpStatus{response->status});
  }
  return std::move(response->text);
}

Result<void, HubbleError> refill_candidates(AppState& state) {
  const double ratio = state.wallpaper_setter->target_aspect_ratio();
  std::optional<HubbleError> last_error;  // of this call's most recent failed page

  for (std::uint32_t n = 0; n < ARCHIVE_PAGE_COUNT; ++n) {
    // Claim the page and save before fetching: it is used up whatever happens.
    const std::uint32_t page = state.with_inner([&](InnerState& inner) {
      const std::uint32_t p = inner.next_page_number;
      // Wraps around the ring: the last page, p == ARCHIVE_PAGE_COUNT, gives 0 + 1 = 1, and any
      // lower p gives p + 1.
      inner.next_page_number = p % ARCHIVE_PAGE_COUNT + 1;
      save_state(state, inner);
      return p;
    });

    auto text = fetch_page_text(*state.http_client, listing_page_url(page));
    if (!text) {
      last_error = std::move(text).error();
      const bool give_up = state.with_inner(
          [](InnerState& inner) { return ++inner.unproductive_page_streak >= FAILED_PAGE_LIMIT; });
      if (give_up) return err(std::move(*last_error));
      continue;
    }

    std::vector<HubbleImage> parsed = parse_listing_page(*text, ratio);
    // The page text is not used after parsing. Clearing it and shrinking it frees its buffer
    // before the locked section.
    text.value().clear();
    text.value().shrink_to_fit();

    enum class Outcome { Queued, GiveUp, Next };
    const Outcome outcome = state.with_inner([&](InnerState& inner) {
      std::optional<std::string_view> current_id;
      if (inner.current_image) current_id = inner.current_image->id;
      retain_unseen_candidates(parsed, inner.recent_image_ids, current_id);
      if (!parsed.empty()) {
        inner.unproductive_page_streak = 0;
        for (auto& c : parsed) inner.candidates.push_back(std::move(c));
        return Outcome::Queued;
      }
      // The streak is not reset at the start of a call. Unproductive pages from earlier calls
      // still count toward the limit.
      return ++inner.unproductive_page_streak >= EMPTY_PAGE_LIMIT ? Outcome::GiveUp : Outcome::Next;
    });
    if (outcome != Outcome::Next) return Ok{};  // any earlier page's error is dropped
  }
  // Unreachable in practice: every page that does not end the call raises
  // the counter, so a limit ends it by the 25th page.
  return Ok{};
}

}  // namespace orbilux
