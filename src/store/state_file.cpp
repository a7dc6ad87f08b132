/*
 * Converts between the persisted state in memory and the text of the state file, and writes and
 * reads that file. serialize_persisted_state builds an ordered JSON object whose key order is the
 * file's. write_state_file creates the folder and hands that text to an atomic replace, and
 * save_state wraps it for the locked InnerState, tracking failures in inner.save_pending.
 * deserialize_persisted_state parses strictly and maps each expected key by its position in a
 * field table. inner_state_from_file turns that result, or its failure, into a starting InnerState
 * with the page number brought into range.
 */
#include "store/state_file.h"

#include <cstdio>
#include <system_error>

#include "platform/folders.h"
#include "store/atomic_file.h"
#include "util/json_text.h"
#include "util/path_text.h"

namespace orbilux {

// Falls back to the temporary folder only when no roaming folder is known; a failure there returns
// its reason unchanged.
Result<std::filesystem::path, std::string> default_state_path() {
  if (auto roaming = roaming_app_data_dir()) return *roaming / "Orbilux" / "state.json";
  auto folder = private_temp_folder("Orbilux");
  if (!folder) return err(std::move(folder).error());
  return std::move(folder).value() / "state.json";
}

// A path's += appends to the file name without a separator, so state.json becomes
// state.json.rejected in the same folder.
std::filesystem::path rejected_state_path(const std::filesystem::path& state_path) {
  std::filesystem::path p = state_path;
  p += ".rejected";
  return p;
}

Result<std::string, std::string> serialize_persisted_state(const PersistedState& state) {
  using nlohmann::ordered_json;
  // Maps an empty optional to JSON null and a set one to its value, so absent values are written
  // as null rather than left out.
  auto opt = [](const auto& v) -> ordered_json { return v ? ordered_json(*v) : ordered_json(nullptr); };
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // file's keys.
  ordered_json j = ordered_json::object();
  j["settings"] = app_settings_json(state.settings);
  j["currentImage"] = state.current_image ? hubble_image_to_json(*state.current_image) : nullptr;
  if (state.current_file_path) {
    // The path is the only value that can make serialising fail; a path whose text is not valid
    // UTF-8 stops the whole save.
    std::optional<std::string> text = path_utf8_text(*state.current_file_path);
    if (!text) return err(std::string("path contains invalid UTF-8 characters"));
    j["currentFilePath"] = std::move(*text);
  } else {
    j["currentFilePath"] = nullptr;
  }
  j["currentContentHash"] = opt(state.current_content_hash);
  j["nextChangeEpochSecs"] = opt(state.next_change_epoch_secs);
  j["nextPageNumber"] = state.next_page_number;
  j["recentImageIds"] = state.recent_image_ids;
  j["recentContentHashes"] = state.recent_content_hashes;
  // dump(2) is the file's format exactly: two-space indent, ": ", "[]" for an
  // empty list, no final line break. A text that is not UTF-8 (only a bug can
  // put one in memory) is written with U+FFFD, so that one bad text cannot
  // stop every later save.
  return pretty_json(j);
}

Result<void, std::string> write_state_file(const std::filesystem::path& path, const InnerState& inner) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows in the write
  // Serialising comes before the replace, so a serialising failure leaves the existing file
  // untouched; inner is passed as its PersistedState part.
  auto text = serialize_persisted_state(inner);
  if (!text.ok()) return err(std::move(text).error());
  return replace_file_atomically(path, text.value());
}

// For example, two failed saves and then a success print one line, and a later failure prints
// again, because only a success clears save_pending.
void save_state(const AppState& state, InnerState& inner) {
  Result<void, std::string> written = write_state_file(state.state_path, inner);
  if (written.ok()) {
    inner.save_pending = false;
    return;
  }
  // A full or read-only folder fails every retry alike: one line until a save
  // succeeds again, not one every pass.
  if (!inner.save_pending) {
    std::fprintf(stderr, "Orbilux could not save its state to %s: %s; it keeps the change and tries again\n",
                 path_display_text(state.state_path).c_str(), written.error().c_str());
    std::fflush(stderr);
  }
  inner.save_pending = true;
}

Result<PersistedState, std::string> deserialize_persisted_state(std::string_view text) {
  Result<JsonValue, JsonError> doc = parse_strict(text);
  if (!doc.ok()) return err(std::move(doc).error().message);

  // The order of the file's keys; `required` as the reader checks them.
  static constexpr json::Field FIELDS[] = {
      {"settings", true},
      {"currentImage", false},
      {"currentFilePath", false},
      {"currentContentHash", false},
      {"nextChangeEpochSecs", false},
      {"nextPageNumber", true},
      {"recentImageIds", true},
      {"recentContentHashes", true},
  };
  PersistedState p;
  // read_record calls back with each key's index within FIELDS, so the cases below must follow
  // FIELDS' order; optional keys the callback never sees keep PersistedState's defaults.
  json::Status status =
      json::read_record(doc.value(), FIELDS, [&](std::size_t i, const JsonValue& v) -> json::Status {
        switch (i) {
          case 0: {
            auto settings = deserialize_app_settings(v);
            if (!settings.ok()) return err(std::move(settings).error());
            p.settings = settings.value();
            return Ok{};
          }
          case 1: {
            auto image = deserialize_optional_hubble_image(v);
            if (!image.ok()) return err(std::move(image).error());
            p.current_image = std::move(image).value();
            return Ok{};
          }
          case 2: {
            std::optional<std::string> path;
            if (auto s = json::read_optional_string(v, path); !s.ok()) return s;
            if (path)
              p.current_file_path = path_from_utf8(*path);
            else
              p.current_file_path.reset();
            return Ok{};
          }
          case 3:
            return json::read_optional_string(v, p.current_content_hash);
          case 4:
            return json::read_optional_uint64(v, p.next_change_epoch_secs);
          case 5:
            // Stored without a range check; inner_state_from_file brings it into range.
            return json::read_uint32(v, p.next_page_number);
          case 6:
            return json::read_string_array(v, p.recent_image_ids);
          default:
            return json::read_string_array(v, p.recent_content_hashes);
        }
      });
  if (!status.ok()) return err(std::move(status).error().message);
  return p;
}

InnerState inner_state_from_file(std::optional<std::string_view> text, bool* rejected) {
  InnerState inner;
  // The flag is cleared first, so a missing text (nullopt) is reported as no rejection rather than
  // as a refused file.
  if (rejected) *rejected = false;
  if (!text) return inner;
  // A rejected file leaves every default in place; its text is replaced at the
  // next save.
  Result<PersistedState, std::string> read = deserialize_persisted_state(*text);
  if (!read.ok()) {
    if (rejected) *rejected = true;
    return inner;
  }
  // Only the PersistedState base is overwritten; the rest of InnerState keeps its defaults.
  static_cast<PersistedState&>(inner) = std::move(read).value();
  // An out-of-range page restarts at 1 instead of moving to the nearest bound: 0 and any value
  // above ARCHIVE_PAGE_COUNT both become 1.
  if (inner.next_page_number < 1 || inner.next_page_number > ARCHIVE_PAGE_COUNT) inner.next_page_number = 1;
  return inner;
}

}  // namespace orbilux
