// The state file state.json: the settings, the current wallpaper and the two
// histories, kept from one run to the next. save_state runs with the state lock
// held (the caller's section); load_state runs once at start-up, before any
// other thread exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hubble/hubble_image.h"
#include "store/app_state.h"
#include "store/inner_state.h"
#include "store/settings.h"
#include "util/result.h"

namespace orbilux {

// A copy of the file's content (PersistedState, in store/inner_state.h) as
// the state holds it.
inline PersistedState persisted_state_of(const InnerState& inner) { return inner; }

// The file's text: pretty JSON with a two-space indent, the eight keys in
// order, absent values null, no final line break. Fails only for a current
// file path that is not valid Unicode.
Result<std::string, std::string> serialize_persisted_state(const PersistedState& state);

// The strict reader: anything but well-formed JSON of the expected shape fails
// as a whole (unknown keys are skipped). The page number is returned as read.
Result<PersistedState, std::string> deserialize_persisted_state(std::string_view text);

// Writes the state file from the locked inner state: creates the folder, then
// replaces the file atomically (a new file in the same folder, flushed, renamed
// over the old one), so a crash or a second instance never leaves it torn.
// A failure leaves the state in memory marked as not yet saved
// (inner.save_pending) for AppState::save_pending_state to write later, and is
// said once on standard error, with its reason, for each run of failed saves.
void save_state(const AppState& state, InnerState& inner);

// save_state's work with its failure reported (for tests).
Result<void, std::string> write_state_file(const std::filesystem::path& path, const InnerState& inner);

// <roaming application data>/Orbilux/state.json. When that folder is unknown,
// state.json in the private Orbilux folder of the temporary folder
// (private_temp_folder, which makes that folder); the reason when that
// cannot be had. Creates nothing else.
Result<std::filesystem::path, std::string> default_state_path();

// Builds the page's preview of an image file; none when it cannot.
using PreviewForFile = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Where load_state keeps a copy of a state file that it rejected, since the
// first save replaces the file itself: state.json.rejected beside it.
std::filesystem::path rejected_state_path(const std::filesystem::path& state_path);

// The largest state file that is read. What the program writes stays under
// 40 KB (200 ids of at most 48 characters, 200 hashes of 64, one image record
// and a path); anything larger than 25 times that is no state of its own.
inline constexpr std::uint64_t MAX_STATE_FILE_BYTES = 1 << 20;

// Reads the state file at parts.state_path (defaults for a missing or rejected
// file), keeps the current wallpaper only if its file still exists and builds
// its preview with `build_preview` (the cache's preview_for_file in the
// program), and assembles the AppState with `services`. Only a regular file of at most
// MAX_STATE_FILE_BYTES is read, opened without blocking: anything else at the
// path means the defaults. Leaves a readable state file as it is; first
// removes the stale temporary files of killed saves, and copies a file that it
// rejects to rejected_state_path (replacing an older copy) so that the user's
// settings can still be recovered by hand; a regular file above the size cap
// is moved there instead of copied. Those writes are best effort.
std::shared_ptr<AppState> load_state(const Services& services, AppStateParts parts,
                                     const PreviewForFile& build_preview);

// The InnerState that load_state starts from, given the file's text (none: no
// readable file). `rejected`, when given, is set to whether there was a text
// and the reader refused it. Exposed for tests and benchmarks.
InnerState inner_state_from_file(std::optional<std::string_view> text, bool* rejected = nullptr);

}  // namespace orbilux
