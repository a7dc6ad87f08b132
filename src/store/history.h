// The bounded recent-history lists (image ids, content hashes): oldest first,
// newest last. Pure functions on a caller's list; the caller holds the state
// lock when the list is part of the shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orbilux {

inline constexpr std::size_t RECENT_HISTORY_LIMIT = 200;

// Removes every entry equal to `value` byte for byte, keeping the others' order.
void remove_equal_entries(std::vector<std::string>& list, std::string_view value);

// Moves or appends `value` to the newest position, then drops the oldest
// entries until at most `limit` remain.
void push_bounded(std::vector<std::string>& list, std::string value, std::size_t limit);

}  // namespace orbilux
