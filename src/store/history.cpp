/*
 * Keeps recent-history lists as duplicate-free, size-capped queues and filters candidates against
 * them, all by exact string comparison.
 */
#include "store/history.h"

#include <algorithm>

namespace orbilux {

void remove_equal_entries(std::vector<std::string>& list, std::string_view value) {
  std::erase_if(list, [value](const std::string& entry) { return entry == value; });
}

void push_bounded(std::vector<std::string>& list, std::string value, std::size_t limit) {
  // Every earlier copy goes first, so the value ends up exactly once, at the newest end.
  remove_equal_entries(list, value);
  list.push_back(std::move(value));
  if (list.size() > limit) {
    // Drops from the front, where the oldest are: 251 entries with limit 200 lose the first 51.
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
  }
}

void retain_unseen_candidates(std::vector<HubbleImage>& candidates,
                              const std::vector<std::string>& recent_image_ids,
                              const std::optional<std::string_view>& current_id) {
  std::erase_if(candidates, [&](const HubbleImage& c) {
    if (current_id && c.id == *current_id) return true;
    return std::find(recent_image_ids.begin(), recent_image_ids.end(), c.id) != recent_image_ids.end();
  });
}

}  // namespace orbilux
