// The bounded recent-history lists (image ids, content hashes): oldest first,
// newest last; and the rule that keeps recent images out of the candidate
// queue. Pure functions on a caller's lists; the caller holds the state lock
// when a list is part of the shared state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hubble/hubble_image.h"

namespace orbilux {

inline constexpr std::size_t RECENT_HISTORY_LIMIT = 200;

// Removes every entry equal to `value` byte for byte, keeping the others' order.
void remove_equal_entries(std::vector<std::string>& list, std::string_view value);

// Moves or appends `value` to the newest position, then drops the oldest
// entries until at most `limit` remain.
void push_bounded(std::vector<std::string>& list, std::string value, std::size_t limit);

// Removes every candidate whose id equals a recent id or the current image's
// id (exact comparison), keeping the order of the rest.
void retain_unseen_candidates(std::vector<HubbleImage>& candidates,
                              const std::vector<std::string>& recent_image_ids,
                              const std::optional<std::string_view>& current_id);

}  // namespace orbilux
