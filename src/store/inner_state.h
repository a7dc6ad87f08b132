// InnerState: the mutable part of AppState, behind its lock. Only store/ code
// (the state's operations and its file) reaches it, always with the lock held;
// tests reach it through store/test_support.h.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hubble/hubble_image.h"
#include "store/app_state.h"
#include "store/settings.h"

namespace orbilux {

// What the state file keeps (store/state_file.h reads and writes it).
struct PersistedState {
  AppSettings settings;
  std::optional<HubbleImage> current_image;
  std::optional<std::filesystem::path> current_file_path;
  std::optional<std::string> current_content_hash;  // SHA-256, 64 lower-case hex digits
  std::optional<std::uint64_t> next_change_epoch_secs;
  std::uint32_t next_page_number = 1;              // listing page to claim next, 1..25
  std::vector<std::string> recent_image_ids;       // oldest first
  std::vector<std::string> recent_content_hashes;  // oldest first

  bool operator==(const PersistedState&) const = default;
};

// The kept part as a base, so that the state's code reads its fields directly
// and the file is written from it without a copy.
struct InnerState : PersistedState {
  // In memory only.
  std::deque<HubbleImage> candidates;  // taken from the front
  PreviewDataUrl current_preview;      // none: null
  std::optional<std::string> error_message;
  std::uint32_t unproductive_page_streak = 0;
  bool is_loading = false;  // a rotation is running
  // The last save failed: the file lacks a change that only memory holds.
  // Saved again by save_pending_state until a save succeeds.
  bool save_pending = false;
};

// Builds the page's view from the locked state.
StateSnapshot state_snapshot(const InnerState& inner);

}  // namespace orbilux
