// Test support: an AppHandle that records what hooks, tray items, commands and
// tasks ask of the shell, in order. An optional hook sees each emission as it
// happens (the command tests log it beside the replies). Test code only; every
// member is thread-safe (tasks emit from worker threads).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/shell.h"

namespace orbilux {

class RecordingAppHandle : public AppHandle {
 public:
  struct Call {
    std::string what;  // "emit", "show", "window_event" (code: the event), "exit", "restart"
    std::string event;
    std::string payload;
    int code = 0;
  };
  using EmitHook = std::function<void(std::string_view event, const std::string& payload_json)>;

  explicit RecordingAppHandle(EmitHook on_emit = {}) : on_emit_(std::move(on_emit)) {}

  bool emit(std::string_view event, std::string payload_json) override {
    if (on_emit_) on_emit_(event, payload_json);
    record({"emit", std::string(event), std::move(payload_json), 0});
    return emit_result_;
  }
  void show_main_window() override { record({"show", {}, {}, 0}); }
  void send_window_event(WindowEvent event) override {
    record({"window_event", {}, {}, static_cast<int>(event)});
  }
  void exit(int code) override { record({"exit", {}, {}, code}); }
  void restart(RestartFailed) override { record({"restart", {}, {}, 0}); }

  // Makes every emission report a failure (it is still recorded).
  void fail_emissions() { emit_result_ = false; }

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
  void record(Call call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
    cv_.notify_all();
  }
  const EmitHook on_emit_;
  std::atomic<bool> emit_result_{true};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

}  // namespace orbilux
