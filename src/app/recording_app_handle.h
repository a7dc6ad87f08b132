// Test support: an AppHandle that records what hooks, tray items and tasks
// ask of the shell, in order. Test code only; every member is thread-safe
// (tasks emit from worker threads).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"

namespace orbilux {

class RecordingAppHandle : public AppHandle {
 public:
  struct Call {
    std::string what;  // "emit", "show", "exit", "restart"
    std::string event;
    std::string payload;
    int code = 0;
  };

  bool emit(std::string_view event, std::string payload_json) override {
    return record({"emit", std::string(event), std::move(payload_json), 0});
  }
  void show_main_window() override { record({"show", {}, {}, 0}); }
  void exit(int code) override { record({"exit", {}, {}, code}); }
  void restart() override { record({"restart", {}, {}, 0}); }
  std::string_view version() const override { return "1.0.0"; }
  const UpdaterConfig& updater_config() const override { std::abort(); }

  // Waits until `n` calls were made; the wait is only a guard against a hang.
  std::vector<Call> wait_for(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= n; });
    return calls_;
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  bool record(Call call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
    cv_.notify_all();
    return true;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

}  // namespace orbilux
