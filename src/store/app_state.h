// AppState: the one shared state of the program. Its fixed part (paths, the
// HTTPS client, the download cap, the wallpaper setter) never changes after
// start-up and is read without a lock; its mutable part, InnerState, is reached
// only through lock() or with_inner(), which hold one std::mutex.
//
// Threads: any worker thread may call every member. Sections that hold the lock
// are short: they never wait for the network, a download, an image import or
// the wallpaper setter. The state file is written inside the section that made
// the change (save_state), so two writes never overlap.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hubble/hubble_image.h"
#include "store/rotation_trigger.h"
#include "store/settings.h"
#include "util/result.h"
#include "wallpaper/wallpaper_setter.h"

namespace orbilux {

class HttpClient;
struct CachedImage;
struct HubbleError;
struct RotationOutcome;

inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = 104857600;  // 100 MiB
inline constexpr const char* HTTP_USER_AGENT = "Orbilux/1.0 (Desktop)";
inline constexpr std::uint32_t CONNECT_TIMEOUT_SECS = 15;
inline constexpr std::uint32_t REQUEST_TIMEOUT_SECS = 60;

// The mutable state. The first eight fields are what the state file keeps.
struct InnerState {
  AppSettings settings;
  std::optional<HubbleImage> current_image;
  std::optional<std::filesystem::path> current_file_path;
  std::optional<std::string> current_content_hash;  // SHA-256, 64 lower-case hex digits
  std::optional<std::uint64_t> next_change_epoch_secs;
  std::uint32_t next_page_number = 1;              // listing page to claim next, 1..25
  std::vector<std::string> recent_image_ids;       // oldest first
  std::vector<std::string> recent_content_hashes;  // oldest first
  // In memory only.
  std::deque<HubbleImage> candidates;          // taken from the front
  std::optional<std::string> current_preview;  // "data:image/jpeg;base64,…"
  std::optional<std::string> error_message;
  std::uint32_t unproductive_page_streak = 0;
  bool is_loading = false;  // a rotation is running
};

// The page's view of the state; owns copies of everything it holds.
struct StateSnapshot {
  AppSettings settings;                                 // "settings"
  std::optional<HubbleImage> current_image;             // "currentImage"
  std::optional<std::string> current_local_file;        // "currentLocalFile"
  std::optional<std::string> preview_data_url;          // "previewDataUrl"
  bool is_loading = false;                              // "isLoading"
  std::optional<std::string> error_message;             // "errorMessage"
  std::optional<std::uint64_t> next_change_epoch_secs;  // "nextChangeEpochSecs"

  bool operator==(const StateSnapshot&) const = default;
};

// What start-up settles before the state file is read.
struct AppStateParts {
  std::filesystem::path state_path;
  std::filesystem::path cache_folder;
  std::shared_ptr<HttpClient> http_client;
  std::uint64_t max_download_bytes = MAX_DOWNLOAD_BYTES;
  std::shared_ptr<WallpaperSetter> wallpaper_setter;
};

class AppState {
 public:
  AppState(AppStateParts parts, InnerState inner);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Fixed part: set once, read without the lock.
  const std::filesystem::path state_path;
  const std::filesystem::path cache_folder;
  const std::shared_ptr<HttpClient> http_client;
  const std::uint64_t max_download_bytes;
  const std::shared_ptr<WallpaperSetter> wallpaper_setter;

  // The held lock and the state behind it; released when it goes out of scope.
  class Locked {
   public:
    InnerState& operator*() const { return *inner_; }
    InnerState* operator->() const { return inner_; }

   private:
    friend class AppState;
    Locked(std::mutex& mu, InnerState& inner) : lock_(mu), inner_(&inner) {}
    std::unique_lock<std::mutex> lock_;
    InnerState* inner_;
  };
  Locked lock() {
    Locked locked(mu_, inner_);
    adopt_startup_preview();
    return locked;
  }

  // Runs f(InnerState&) as one locked section and returns its result.
  template <class F>
  decltype(auto) with_inner(F&& f) {
    std::lock_guard<std::mutex> guard(mu_);
    adopt_startup_preview();
    return std::forward<F>(f)(inner_);
  }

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

  // --- Rotation (store/rotation.cpp) and scheduling (store/scheduler.cpp) --
  // Turns queued candidates into the current wallpaper; returns the final
  // state. Returns at once with the current snapshot while another runs.
  StateSnapshot rotate_wallpaper(RotationTrigger trigger);
  // Up to MAX_ROTATION_ATTEMPTS candidates: the first that goes through.
  RotationOutcome try_candidates();
  // The next queued candidate, refilling (and once resetting the histories)
  // when the queue is empty; none when the archive yields nothing new.
  Result<std::optional<HubbleImage>, HubbleError> next_candidate();
  // The image address, then the fallback when it differs and the first failed.
  Result<CachedImage, std::string> download_with_fallback(const HubbleImage& resolved);
  // Whether the scheduler should rotate now (one locked section, no change):
  // not while loading, paused or manual; otherwise when the next change time
  // has come, or when nothing is scheduled and there is no current wallpaper.
  bool is_rotation_due();

 private:
  void adopt_startup_preview() {  // with mu_ held
    if (startup_preview_.valid()) inner_.current_preview = startup_preview_.get();
  }

  std::mutex mu_;
  InnerState inner_;                                         // guarded by mu_
  std::future<std::optional<std::string>> startup_preview_;  // guarded by mu_; taken once
};

// Builds the page's view from the locked state.
StateSnapshot state_snapshot(const InnerState& inner);

// The snapshot as compact JSON: all seven keys in order, absent values null.
std::string serialize_state_snapshot(const StateSnapshot& snapshot);

}  // namespace orbilux
