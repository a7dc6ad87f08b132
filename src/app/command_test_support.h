// Test helpers for the page's commands: a log of what the page saw, calls
// whose replies are recorded in the same log as the events, a recording
// application handle feeding that log, and recording openers. Test code only;
// every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/recording_app_handle.h"
#include "platform/external_open.h"
#include "shell/command_call.h"

namespace orbilux::command_test {

// What the page saw, in the order it happened: events and replies.
struct Seen {
  enum class Kind { Event, Reply } kind;
  std::string name;  // the event's name, or the command's for a reply
  bool ok = true;    // replies only
  std::string json;
};

class PageLog {
 public:
  void add(Seen seen) {
    {
      std::lock_guard lock(mu_);
      seen_.push_back(std::move(seen));
    }
    cv_.notify_all();
  }
  std::vector<Seen> all() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::size_t replies() const {
    std::lock_guard lock(mu_);
    return count_replies();
  }
  // Waits until `n` replies have arrived (a deadlock shows as a failure after
  // a minute, not as a hung test).
  bool wait_replies(std::size_t n) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return count_replies() >= n; });
  }

 private:
  std::size_t count_replies() const {
    std::size_t n = 0;
    for (const Seen& s : seen_) n += s.kind == Seen::Kind::Reply ? 1 : 0;
    return n;
  }
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Seen> seen_;
};

// An application handle whose emissions land in `log` beside the replies.
inline std::shared_ptr<RecordingAppHandle> recording_app(std::shared_ptr<PageLog> log) {
  return std::make_shared<RecordingAppHandle>([log](std::string_view event, const std::string& payload) {
    log->add({Seen::Kind::Event, std::string(event), true, payload});
  });
}

inline CommandCall make_call(const std::shared_ptr<PageLog>& log, std::string name,
                             nlohmann::json args = nlohmann::json::object()) {
  CommandCall call;
  call.name = name;
  call.args = std::move(args);
  call.reply = [log, name](bool ok, std::string json) {
    log->add({Seen::Kind::Reply, name, ok, std::move(json)});
  };
  return call;
}

// Records what would have been opened; `on_reveal` runs inside the reveal.
class RecordingOpeners {
 public:
  ExternalOpeners openers() {
    return ExternalOpeners{[this](const std::string& link) {
                             std::lock_guard lock(mu_);
                             links_.push_back(link);
                           },
                           [this](const std::filesystem::path& file) {
                             if (on_reveal) on_reveal(file);
                             std::lock_guard lock(mu_);
                             revealed_.push_back(file);
                           }};
  }
  std::vector<std::string> links() const {
    std::lock_guard lock(mu_);
    return links_;
  }
  std::vector<std::filesystem::path> revealed() const {
    std::lock_guard lock(mu_);
    return revealed_;
  }
  std::function<void(const std::filesystem::path&)> on_reveal;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> links_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace orbilux::command_test
