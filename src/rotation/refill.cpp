#include "rotation/refill.h"

#include <optional>
#include <vector>

#include "hubble/listing.h"
#include "orbilux/build_config.h"
#include "platform/http_client.h"
#include "store/app_state.h"

namespace orbilux {

std::string listing_page_url(std::uint32_t page) {
  std::string url = std::string("https://") + build::ARCHIVE_SITE_HOST + "/images/archive/wallpapers/";
  if (page != 1) url += "page/" + std::to_string(page) + "/";
  return url;
}

Result<std::string, HubbleError> fetch_page_text(HttpClient& client, const std::string& url) {
  auto response = client.get_text(url);
  if (!response) return err(HubbleError::Network{response.error().description()});
  if (response->status < 200 || response->status > 299) {
    return err(HubbleError::HttpStatus{response->status});
  }
  return std::move(response->text);
}

Result<void, HubbleError> refill_candidates(AppState& state) {
  const double ratio = state.wallpaper_setter->target_aspect_ratio();
  std::optional<HubbleError> last_error;  // of this call's most recent failed page

  for (std::uint32_t n = 0; n < ARCHIVE_PAGE_COUNT; ++n) {
    const std::uint32_t page = state.claim_listing_page();

    auto text = fetch_page_text(*state.http_client, listing_page_url(page));
    if (!text) {
      last_error = std::move(text).error();
      if (state.count_failed_page() >= FAILED_PAGE_LIMIT) return err(std::move(*last_error));
      continue;
    }

    std::vector<HubbleImage> parsed = parse_listing_page(*text, ratio);
    text.value().clear();
    text.value().shrink_to_fit();

    const std::uint32_t streak = state.queue_unseen_candidates(std::move(parsed));
    // Any earlier page's error is dropped.
    if (streak == 0 || streak >= EMPTY_PAGE_LIMIT) return Ok{};
  }
  // Unreachable in practice: every page that does not end the call raises
  // the counter, so a limit ends it by the 25th page.
  return Ok{};
}

}  // namespace orbilux
