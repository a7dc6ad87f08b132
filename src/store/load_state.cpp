// Reading the state file at start-up.
#include <system_error>

#include "store/atomic_file.h"
#include "store/state_file.h"
#include "util/file_read.h"
#include "util/path_text.h"

namespace orbilux {

namespace {

// The first save overwrites a rejected file, and with it the settings and
// histories that a hand edit or another version of the program left
// unreadable here: keep its bytes beside it. One copy, the latest
// rejection's; not rewritten when it already holds these bytes (the same file
// rejected at another start).
void keep_rejected_file(const std::filesystem::path& state_path, const std::string& text) {
  const std::filesystem::path copy = rejected_state_path(state_path);
  if (auto kept = read_regular_file(copy, MAX_STATE_FILE_BYTES); kept.ok() && kept.value() == text) return;
  (void)replace_file_atomically(copy, text);
}

// A regular file too large to be read is no state the program wrote; it is
// moved aside whole rather than copied (it may be gigabytes), so that the
// first save does not destroy it.
void set_aside_oversized_file(const std::filesystem::path& state_path) {
  std::error_code ignored;
  std::filesystem::rename(state_path, rejected_state_path(state_path), ignored);
}

}  // namespace

std::shared_ptr<AppState> load_state(const Services& services, AppStateParts parts,
                                     const PreviewForFile& build_preview) {
  // Before anything here writes: no save of this process is under way, and a
  // second instance's fresh temporary files are not stale.
  remove_stale_temporary_files(parts.state_path);
  remove_stale_temporary_files(rejected_state_path(parts.state_path));

  // Anything else at the path (a folder, a FIFO, a device) means the
  // defaults, and is neither read nor copied.
  std::optional<std::string> text;
  if (auto read = read_regular_file(parts.state_path, MAX_STATE_FILE_BYTES); read.ok()) {
    text = std::move(read).value();
  } else if (read.error().kind == FileReadError::Kind::TooLarge) {
    set_aside_oversized_file(parts.state_path);
  }
  bool rejected = false;
  InnerState inner =
      inner_state_from_file(text ? std::optional<std::string_view>(*text) : std::nullopt, &rejected);
  if (rejected) keep_rejected_file(parts.state_path, *text);

  // The current wallpaper is kept only while its file is still there.
  if (inner.current_file_path && path_metadata_readable(*inner.current_file_path)) {
    inner.current_preview = shared_preview(build_preview(*inner.current_file_path));
  } else {
    inner.current_image.reset();
    inner.current_file_path.reset();
    inner.current_content_hash.reset();
  }
  return std::make_shared<AppState>(services, std::move(parts), std::move(inner));
}

}  // namespace orbilux
