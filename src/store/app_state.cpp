/*
 * Builds the application state and turns it into the JSON text that replies and events carry. The
 * constructor moves the parts into members and wraps the inner state in a unique_ptr. A startup
 * preview is handed in as a future under `mu_` and is adopted later into the inner state.
 * Snapshots copy the inner state's fields with a fresh revision, and `serialize_state_snapshot`
 * writes one as a single JSON object.
 */
#include "store/app_state.h"

#include <atomic>

#include "store/inner_state.h"
#include "util/json_text.h"
#include "util/path_text.h"

namespace orbilux {

AppState::AppState(const Services& services, AppStateParts parts, InnerState inner)
    : state_path(std::move(parts.state_path)),
      cache_folder(std::move(parts.cache_folder)),
      http_client(std::move(parts.http_client)),
      max_download_bytes(parts.max_download_bytes),
      wallpaper_setter(std::move(parts.wallpaper_setter)),
      services(services),
      inner_(std::make_unique<InnerState>(std::move(inner))) {}

AppState::~AppState() = default;

void AppState::set_startup_preview(std::future<std::optional<std::string>> preview) {
  std::lock_guard<std::mutex> guard(mu_);
  startup_preview_ = std::move(preview);
}

void AppState::adopt_startup_preview() {
  // `get()` blocks until the preview is ready and leaves the future invalid, so a second call
  // changes nothing; a preview of nullopt sets the current preview to null.
  if (startup_preview_.valid()) inner_->current_preview = shared_preview(startup_preview_.get());
}

// Nullopt becomes nullptr, which serializes as null; otherwise the text moves into one shared
// const string that snapshots hold without copying it.
PreviewDataUrl shared_preview(std::optional<std::string> text) {
  if (!text) return nullptr;
  return std::make_shared<const std::string>(std::move(*text));
}

StateSnapshot state_snapshot(const InnerState& inner) {
  static std::atomic<std::uint64_t> taken{0};
  StateSnapshot s;
  // The counter is shared by every call in the process and never reused: the first snapshot gets
  // revision 1, the second 2, even across threads.
  s.revision = taken.fetch_add(1, std::memory_order_relaxed) + 1;
  s.settings = inner.settings;
  s.current_image = inner.current_image;
  if (inner.current_file_path) s.current_local_file = path_display_text(*inner.current_file_path);
  s.preview_data_url = inner.current_preview;
  s.is_loading = inner.is_loading;
  s.error_message = inner.error_message;
  s.next_change_epoch_secs = inner.next_change_epoch_secs;
  return s;
}

std::string serialize_state_snapshot(const StateSnapshot& snapshot) {
  // Written directly rather than through a JSON tree: this runs for every
  // reply and event, and the preview alone is tens of KB.
  auto opt_text = [](std::string& out, const auto& v) {
    if (v) {
      append_json_string(out, *v);
    } else {
      out += "null";
    }
  };
  std::string out;
  // Room for the preview plus 512 bytes for the other fields.
  out.reserve(512 + (snapshot.preview_data_url ? snapshot.preview_data_url->size() : 0));
  out += R"({"settings":{"frequency":")";
  out += change_frequency_name(snapshot.settings.frequency);
  out += R"(","displayScope":")";
  out += display_scope_name(snapshot.settings.display_scope);
  out += R"(","isPaused":)";
  out += snapshot.settings.is_paused ? "true" : "false";
  out += R"(},"currentImage":)";
  if (snapshot.current_image) {
    serialize_hubble_image(*snapshot.current_image, out);
  } else {
    out += "null";
  }
  out += R"(,"currentLocalFile":)";
  opt_text(out, snapshot.current_local_file);
  out += R"(,"previewDataUrl":)";
  opt_text(out, snapshot.preview_data_url);
  out += R"(,"isLoading":)";
  out += snapshot.is_loading ? "true" : "false";
  out += R"(,"errorMessage":)";
  opt_text(out, snapshot.error_message);
  out += R"(,"nextChangeEpochSecs":)";
  // An absent time is written as null, like the other optional fields.
  out += snapshot.next_change_epoch_secs ? std::to_string(*snapshot.next_change_epoch_secs) : "null";
  out += R"(,"revision":)";
  out += std::to_string(snapshot.revision);
  out += '}';
  return out;
}

}  // namespace orbilux
