// AppState: the one shared state of the program. Its fixed part (paths, the
// HTTPS client, the download cap, the wallpaper setter, the program's
// services) never changes after start-up and is read without a lock; its
// mutable part (InnerState, private to store/) sits behind one std::mutex and
// is reached only through the operations below, each one short locked section
// named for what it does.
//
// Threads: any worker thread may call every member. Sections that hold the lock
// are short: they never wait for the network, a download, an image import or
// the wallpaper setter. The state file is written inside the section that made
// the change (save_state), so two writes never overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_intake.h"
#include "hubble/hubble_image.h"
#include "image/image_decoder.h"
#include "platform/services.h"
#include "store/settings.h"
#include "util/result.h"
#include "wallpaper/wallpaper_setter.h"

namespace orbilux {

class HttpClient;
struct InnerState;

// The image files' cap, so that every downloaded picture can be read back whole.
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = MAX_IMAGE_FILE_BYTES;  // 100 MiB
inline constexpr const char* HTTP_USER_AGENT = "Orbilux/1.0 (Desktop)";
inline constexpr std::uint32_t CONNECT_TIMEOUT_SECS = 15;
inline constexpr std::uint32_t REQUEST_TIMEOUT_SECS = 60;
// The archive's listing pages that the state cycles through, 1 to 25.
inline constexpr std::uint32_t ARCHIVE_PAGE_COUNT = 25;
// After a failed rotation that is to be retried, the next change comes this
// many seconds later.
inline constexpr std::uint64_t RETRY_DELAY_SECS = 300;

// The current wallpaper's preview as a data URL ("data:image/jpeg;base64,…",
// tens of KB), or null for none. Never changed once made: the state and every
// snapshot taken from it share the one text.
using PreviewDataUrl = std::shared_ptr<const std::string>;
// Moves `text` into a shared preview; null for none.
PreviewDataUrl shared_preview(std::optional<std::string> text);

// The page's view of the state; owns copies of everything it holds but the
// preview, which it shares.
struct StateSnapshot {
  AppSettings settings;                                 // "settings"
  std::optional<HubbleImage> current_image;             // "currentImage"
  std::optional<std::string> current_local_file;        // "currentLocalFile"
  PreviewDataUrl preview_data_url;                      // "previewDataUrl"
  bool is_loading = false;                              // "isLoading"
  std::optional<std::string> error_message;             // "errorMessage"
  std::optional<std::uint64_t> next_change_epoch_secs;  // "nextChangeEpochSecs"
  // The order in which snapshots were taken ("revision"). A snapshot taken
  // from a state gets a number above every one taken before it in this
  // process (it is taken inside the locked section), so whoever sends states
  // on, and the page that shows them, can tell an older one from a newer one;
  // 0 for a snapshot made by hand. Not part of the state itself.
  std::uint64_t revision = 0;

  // Two snapshots are equal when they show the same state.
  bool operator==(const StateSnapshot& other) const {
    return settings == other.settings && current_image == other.current_image &&
           current_local_file == other.current_local_file &&
           (preview_data_url == other.preview_data_url ||
            (preview_data_url && other.preview_data_url && *preview_data_url == *other.preview_data_url)) &&
           is_loading == other.is_loading && error_message == other.error_message &&
           next_change_epoch_secs == other.next_change_epoch_secs;
  }
};

// What start-up settles before the state file is read.
struct AppStateParts {
  std::filesystem::path state_path;
  std::filesystem::path cache_folder;
  std::shared_ptr<HttpClient> http_client;
  std::uint64_t max_download_bytes = MAX_DOWNLOAD_BYTES;
  std::shared_ptr<WallpaperSetter> wallpaper_setter;
};

// What the scheduler's due rule reads, taken in one locked section.
struct ScheduleState {
  bool is_loading = false;
  bool is_paused = false;
  ChangeFrequency frequency = ChangeFrequency::Hourly;
  bool has_wallpaper = false;  // a current image and its file
  std::optional<std::uint64_t> next_change_epoch_secs;
};

class AppStateTestAccess;

class AppState {
 public:
  // Assembles the state from the program's services, its parts and the state
  // loaded from the file (load_program_state at start-up).
  AppState(const Services& services, AppStateParts parts, InnerState inner);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Fixed part: set once, read without the lock.
  const std::filesystem::path state_path;
  const std::filesystem::path cache_folder;
  const std::shared_ptr<HttpClient> http_client;
  const std::uint64_t max_download_bytes;
  const std::shared_ptr<WallpaperSetter> wallpaper_setter;
  // The clock of every schedule, the pools of the tasks and the file work that
  // use the state, and the folder of temporary downloads.
  const Services services;

  // The current file's preview, still being built elsewhere: the first locked
  // section waits for it and takes it in as current_preview, so that no
  // snapshot goes out without it. The only wait for an image inside the lock,
  // once, at start-up: whoever wants the state then waits for it either way.
  // Main thread, once, before any other thread uses the state.
  void set_startup_preview(std::future<std::optional<std::string>> preview);

  // --- Operations (each a blocking call for a worker thread) ---------------
  StateSnapshot snapshot();
  // Sets the frequency; a timed one clears the pause and schedules now +
  // interval, manual clears the schedule. Saves.
  StateSnapshot set_frequency(ChangeFrequency frequency);
  // Pauses or resumes a timed frequency (resuming schedules now + interval);
  // under manual nothing changes and nothing is saved.
  StateSnapshot toggle_paused();
  // Saves the scope, then re-applies the current file with it outside the
  // lock; a setter failure becomes the error message.
  StateSnapshot set_display_scope(DisplayScope scope);
  // Adds the id to the recent ids (bounded) and saves.
  void remember_image_id(std::string_view id);
  // Writes the state file when the last save failed; nothing otherwise. The
  // scheduler calls it on each pass, and the program once more as it ends.
  void save_pending_state();
  // The current wallpaper's file, if any.
  std::optional<std::filesystem::path> current_file_path();
  // What the scheduler's due rule needs; no change.
  ScheduleState schedule_state();

  // --- The rotation's sections (rotation/), between which it does its
  // network, file and setter work without the lock ---------------------------
  // The guard: marks a rotation as running and clears the error message; when
  // one already runs, changes nothing and returns the current snapshot.
  std::optional<StateSnapshot> begin_rotation();
  // Takes the first queued candidate, if any.
  std::optional<HubbleImage> take_candidate();
  // The listing page to read next (1..ARCHIVE_PAGE_COUNT), advanced past and
  // saved before the page is fetched: it is used up whatever happens.
  std::uint32_t claim_listing_page();
  // Counts a listing page that failed; the count of unproductive pages in a row.
  std::uint32_t count_failed_page();
  // Queues a page's candidates that are neither recent nor the current image,
  // in their order, after those already queued. The count of unproductive
  // pages in a row afterwards: 0 when any was queued, else raised by one.
  std::uint32_t queue_unseen_candidates(std::vector<HubbleImage> parsed);
  // Whether the archive has nothing new left: the queue still empty after a
  // refill, some ids in the history, and `empty_page_limit` pages or more in
  // a row without anything new. No change.
  bool histories_exhausted(std::uint32_t empty_page_limit);
  // Starts the histories over, keeping only the current image's id and hash,
  // and resets the unproductive-page count. Not saved: the next page claim is.
  void reset_histories();
  // Whether a content hash is among the recently applied ones.
  bool is_recent_content_hash(std::string_view hash);
  // The display scope setting.
  DisplayScope display_scope();
  // The end of a rotation that set `cached` (the file of `image`, whose size
  // it takes) as the wallpaper: no longer loading; records it as the current
  // one and in the histories, schedules the next change (none when paused or
  // manual), starts a cache prune that keeps the new file, saves, and returns
  // the state.
  StateSnapshot finish_rotation(HubbleImage image, CachedImage cached);
  // The end of a rotation that failed with `error`: no longer loading; the
  // error becomes the error message; when the rotation was `scheduled` or the
  // change was already due, and the schedule runs (neither paused nor
  // manual), the next change moves RETRY_DELAY_SECS ahead and is saved.
  // Returns the state.
  StateSnapshot finish_failed_rotation(std::string error, bool scheduled);

 private:
  friend class AppStateTestAccess;

  // Runs f(InnerState&) as one locked section and returns its result.
  template <class F>
  decltype(auto) with_inner(F&& f) {
    std::lock_guard<std::mutex> guard(mu_);
    adopt_startup_preview();
    return std::forward<F>(f)(*inner_);
  }
  void adopt_startup_preview();  // with mu_ held

  std::mutex mu_;
  const std::unique_ptr<InnerState> inner_;                  // guarded by mu_
  std::future<std::optional<std::string>> startup_preview_;  // guarded by mu_; taken once
};

// The snapshot as compact JSON: the state's seven keys in order, absent values
// null, then "revision".
std::string serialize_state_snapshot(const StateSnapshot& snapshot);

}  // namespace orbilux
