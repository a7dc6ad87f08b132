#include "store/app_state.h"

#include "store/path_text.h"

namespace orbilux {

AppState::AppState(AppStateParts parts, InnerState inner)
    : state_path(std::move(parts.state_path)),
      cache_folder(std::move(parts.cache_folder)),
      http_client(std::move(parts.http_client)),
      max_download_bytes(parts.max_download_bytes),
      wallpaper_setter(std::move(parts.wallpaper_setter)),
      inner_(std::move(inner)) {}

StateSnapshot AppState::snapshot() {
  return with_inner([](const InnerState& inner) { return state_snapshot(inner); });
}

StateSnapshot state_snapshot(const InnerState& inner) {
  StateSnapshot s;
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
  using nlohmann::ordered_json;
  auto opt_text = [](const std::optional<std::string>& v) -> ordered_json {
    return v ? ordered_json(*v) : ordered_json(nullptr);
  };
  ordered_json j = ordered_json::object();
  j["settings"] = app_settings_json(snapshot.settings);
  j["currentImage"] = snapshot.current_image ? hubble_image_to_json(*snapshot.current_image) : nullptr;
  j["currentLocalFile"] = opt_text(snapshot.current_local_file);
  j["previewDataUrl"] = opt_text(snapshot.preview_data_url);
  j["isLoading"] = snapshot.is_loading;
  j["errorMessage"] = opt_text(snapshot.error_message);
  j["nextChangeEpochSecs"] =
      snapshot.next_change_epoch_secs ? ordered_json(*snapshot.next_change_epoch_secs) : ordered_json(nullptr);
  // Texts that reach the page are valid UTF-8 already; replacing rather than
  // throwing keeps this writer total.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace orbilux
