// Helpers for the store's tests: a temporary folder, file reading, a recording
// wallpaper setter, a settable clock, a test's own services, the parts of a
// state kept in a test folder, and a way to the state behind AppState's lock.
// Test code only.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.h"
#include "store/app_state.h"
#include "store/inner_state.h"
#include "test_files.h"
#include "wallpaper/wallpaper_setter.h"

namespace orbilux {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Records every call; answers with a configurable error. Thread-safe.
class RecordingSetter : public WallpaperSetter {
 public:
  struct Call {
    std::filesystem::path file;
    DisplayScope scope;
  };

  Result<void, WallpaperError> set_wallpaper(const std::filesystem::path& file,
                                             DisplayScope scope) const override {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back({file, scope});
    if (fail_with_) return err(*fail_with_);
    return Ok{};
  }
  double target_aspect_ratio() const override { return 16.0 / 9.0; }

  void fail_with(std::optional<WallpaperError> e) {
    std::lock_guard<std::mutex> lock(mu_);
    fail_with_ = std::move(e);
  }
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<Call> calls_;
  std::optional<WallpaperError> fail_with_;
};

// A clock that stands where it is set. Every Clock made by clock() reads the
// time set last.
class FakeClock {
 public:
  explicit FakeClock(std::int64_t epoch_secs)
      : now_(std::make_shared<std::atomic<std::int64_t>>(epoch_secs)) {}
  void set(std::int64_t epoch_secs) { now_->store(epoch_secs); }
  Clock clock() const {
    return Clock(
        [now = now_] { return std::chrono::system_clock::time_point{std::chrono::seconds(now->load())}; });
  }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> now_;
};

// A test's own services: small pools of its own, `clock`, and `temp_folder` as
// the temporary folder. Outlives the states given its services: it waits for
// their queued tasks as it ends.
class TestServices {
 public:
  explicit TestServices(std::filesystem::path temp_folder, Clock clock = Clock())
      : services_{tasks_, network_, blocking_, std::move(clock), std::move(temp_folder)} {}
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  operator const Services&() const { return services_; }

 private:
  TaskPool tasks_{4};
  OnDemandPool network_{8, std::chrono::seconds(10)};
  TaskPool blocking_{2};
  Services services_;
};

// An AppState's parts under `dir`: the state file in an "Orbilux" folder, the
// cache beside it, wallpapers applied through `setter`.
inline AppStateParts test_state_parts(const std::filesystem::path& dir,
                                      std::shared_ptr<WallpaperSetter> setter) {
  AppStateParts parts;
  parts.state_path = dir / "Orbilux" / "state.json";
  parts.cache_folder = dir / "cache";
  parts.wallpaper_setter = std::move(setter);
  return parts;
}

// The state behind AppState's lock, for tests that set up or look at what no
// operation shows (the queue, the unproductive-page count, the loading flag).
class AppStateTestAccess {
 public:
  template <class F>
  static decltype(auto) with_inner(AppState& state, F&& f) {
    return state.with_inner(std::forward<F>(f));
  }
};

// Runs f(InnerState&) as one locked section of `state` and returns its result.
template <class F>
decltype(auto) with_inner_state(AppState& state, F&& f) {
  return AppStateTestAccess::with_inner(state, std::forward<F>(f));
}

}  // namespace orbilux
