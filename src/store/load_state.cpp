// Reading the state file at start-up.
#include <cstdio>

#include "store/atomic_file.h"
#include "store/state_file.h"
#include "util/path_text.h"

namespace orbilux {

namespace {

// C stdio rather than a stream: a read error (a folder at the path, an I/O
// error) must come back as a value, and libstdc++'s streambuf iterators throw.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (f == nullptr) return std::nullopt;
  std::string text;
  char buf[16384];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

// The first save overwrites a rejected file, and with it the settings and
// histories that a hand edit or another version of the program left
// unreadable here: keep its bytes beside it. One copy, the latest
// rejection's; not rewritten when it already holds these bytes (the same file
// rejected at another start).
void keep_rejected_file(const std::filesystem::path& state_path, const std::string& text) {
  const std::filesystem::path copy = rejected_state_path(state_path);
  if (std::optional<std::string> kept = read_whole_file(copy); kept && *kept == text) return;
  (void)replace_file_atomically(copy, text);
}

}  // namespace

std::shared_ptr<AppState> load_state(AppStateParts parts, const PreviewForFile& build_preview) {
  // Before anything here writes: no save of this process is under way, and a
  // second instance's fresh temporary files are not stale.
  remove_stale_temporary_files(parts.state_path);
  remove_stale_temporary_files(rejected_state_path(parts.state_path));

  std::optional<std::string> text = read_whole_file(parts.state_path);
  bool rejected = false;
  InnerState inner =
      inner_state_from_file(text ? std::optional<std::string_view>(*text) : std::nullopt, &rejected);
  if (rejected) keep_rejected_file(parts.state_path, *text);

  // The current wallpaper is kept only while its file is still there.
  if (inner.current_file_path && path_metadata_readable(*inner.current_file_path)) {
    inner.current_preview = build_preview(*inner.current_file_path);
  } else {
    inner.current_image.reset();
    inner.current_file_path.reset();
    inner.current_content_hash.reset();
  }
  return std::make_shared<AppState>(std::move(parts), std::move(inner));
}

}  // namespace orbilux
