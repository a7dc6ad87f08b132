// The real program against hosts that send without end or at a trickle: an
// endless listing page and an endless update package each fail with their
// text while the program's memory stays bounded and get_state still answers;
// a trickling update answer and a trickling image each end at their deadline
// with their text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "orbilux/build_config.h"
#include "test_content.h"

namespace orbilux::app_test {
namespace {

using nlohmann::json;

constexpr std::uint64_t ENDLESS = std::numeric_limits<std::uint64_t>::max();

// A field of /proc/PID/status in KiB ("VmHWM", "VmRSS"); 0 when unreadable.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// Watches a process's peak memory from a thread of its own, and ends the
// process at once when it passes `limit_kib`, so a program that runs away
// costs the machine no more than that.
class MemoryWatch {
 public:
  MemoryWatch(pid_t pid, long limit_kib) : pid_(pid), limit_kib_(limit_kib) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const long peak = std::max(status_kib(pid_, "VmHWM"), status_kib(pid_, "VmRSS"));
        peak_kib_ = std::max(peak_kib_.load(), peak);
        if (peak > limit_kib_) {
          ::kill(pid_, SIGKILL);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~MemoryWatch() {
    stop_ = true;
    thread_.join();
  }
  long peak_kib() const { return peak_kib_; }

 private:
  pid_t pid_;
  long limit_kib_;
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_kib_{0};
  std::thread thread_;
};

// Starts a command and keeps how it ends in window.__outcome[name].
constexpr const char* START_COMMAND = R"JS(
  const name = arguments[0];
  window.__outcome = window.__outcome || {};
  window.orbilux.invoke(name, {}).then(
    (value) => { window.__outcome[name] = { ok: true, value }; },
    (error) => { window.__outcome[name] = { ok: false, error: String(error) }; });
)JS";

class NetworkLimitsTest : public ::testing::Test {
 protected:
  void start() {
    driver_ = std::make_unique<WebDriver>(env_);
    ASSERT_EQ(driver_->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
    auto pid = driver_->app_pid();
    ASSERT_TRUE(pid.has_value());
    pid_ = *pid;
  }

  void start_command(const std::string& name) { driver_->execute(START_COMMAND, {name}); }
  json outcome(const std::string& name) {
    return driver_->execute("return (window.__outcome || {})[arguments[0]] || null;", {name});
  }

  // Asks get_state until `done` holds or `timeout` passes; every answer must
  // come. The last state.
  template <class Done>
  json answer_get_state_until(Done&& done, std::chrono::milliseconds timeout) {
    json state;
    eventually(
        [&] {
          const json answer = driver_->invoke("get_state");
          EXPECT_EQ(answer["ok"], true) << answer.dump();
          state = answer["value"];
          ++answers_;
          return done(state);
        },
        timeout);
    return state;
  }

  AppEnvironment env_;
  std::unique_ptr<WebDriver> driver_;
  pid_t pid_ = 0;
  int answers_ = 0;
};

TEST_F(NetworkLimitsTest, EndlessListingPageFailsWithItsTextInBoundedMemory) {
  // No listing at start: the first rotation fails at once. Then every page
  // sends a chunked body that never ends.
  start();
  ASSERT_TRUE(
      eventually([&] { return !driver_->invoke("get_state")["value"]["errorMessage"].is_null(); }, 60s));
  testing::ArchiveResponse endless = testing::ArchiveResponse::ok("<html><body>");
  endless.chunked = true;
  endless.filler_bytes = ENDLESS;
  for (std::uint32_t page = 1; page <= 25; ++page) env_.archive().set(testing::listing_path(page), endless);

  MemoryWatch watch(pid_, 512 * 1024);
  start_command("next_wallpaper");
  answer_get_state_until([&](const json&) { return !outcome("next_wallpaper").is_null(); }, 120s);
  const json result = outcome("next_wallpaper");
  ASSERT_EQ(result["ok"], true) << result.dump() << ", peak " << watch.peak_kib() << " KiB";

  // The failing pages end the refill; the last one's text is the error.
  ASSERT_TRUE(result["value"]["errorMessage"].is_string()) << result.dump();
  const std::string message = result["value"]["errorMessage"].get<std::string>();
  const std::string prefix =
      "Network error contacting ESA/Hubble archive: request or response body error for url (https://" +
      std::string(build::ARCHIVE_SITE_HOST) + "/images/archive/wallpapers/";
  EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
  EXPECT_EQ(message.back(), ')') << message;
  EXPECT_GT(answers_, 0);
  EXPECT_LT(status_kib(pid_, "VmHWM"), 512 * 1024);
  EXPECT_LT(watch.peak_kib(), 512 * 1024);
  RecordProperty("peak_kib", static_cast<int>(watch.peak_kib()));
}

TEST_F(NetworkLimitsTest, EndlessUpdatePackageStopsAtItsCapInBoundedMemory) {
  env_.set_env("ORBILUX_TEST_BUNDLE_TYPE", "deb");
  const json offer = {
      {"version", "2.0.0"}, {"url", "https://" + update_host() + "/pkg.deb"}, {"signature", "c2ln"}};
  env_.archive().set(testing::update_check_path(),
                     testing::ArchiveResponse::ok(offer.dump(), "application/json"));
  testing::ArchiveResponse endless =
      testing::ArchiveResponse::ok("!<arch>\ndebian-binary   ", "application/octet-stream");
  endless.chunked = true;
  endless.filler_bytes = ENDLESS;
  env_.archive().set("/pkg.deb", endless);
  start();

  const long limit_kib = 1536L * 1024;
  MemoryWatch watch(pid_, limit_kib);
  start_command("install_update");
  answer_get_state_until([&](const json&) { return !outcome("install_update").is_null(); }, 240s);
  EXPECT_EQ(
      outcome("install_update"),
      (json{{"ok", false}, {"error", "The update package is larger than 1024 MiB and was not downloaded"}}))
      << "peak " << watch.peak_kib() << " KiB";
  EXPECT_GT(answers_, 0);
  EXPECT_LT(status_kib(pid_, "VmHWM"), limit_kib);
  EXPECT_LT(watch.peak_kib(), limit_kib);
  RecordProperty("peak_kib", static_cast<int>(watch.peak_kib()));
}

TEST_F(NetworkLimitsTest, TricklingUpdateAnswerAndImageEndAtTheirDeadlines) {
  // 200 B/s: above the stall limit, so only a deadline ends them. The update
  // answer is a valid description of 8 MiB (over eleven hours at that pace),
  // and waits out its real deadline; the image's is shortened to 4 s.
  json offer = {{"version", "2.0.0"},
                {"notes", std::string(8u << 20, 'n')},
                {"url", "https://" + update_host() + "/pkg.deb"},
                {"signature", "c2ln"}};
  testing::ArchiveResponse answer = testing::ArchiveResponse::ok(offer.dump(), "application/json");
  answer.bytes_per_second = 200;
  env_.archive().set(testing::update_check_path(), answer);
  env_.serve_solid_image("heic2401a", Rgb{90, 40, 160});
  testing::ArchiveResponse image = testing::ArchiveResponse::ok(std::string(2000, 'j'), "image/jpeg");
  image.filler_bytes = 8u << 20;
  image.bytes_per_second = 200;
  // The image and its fallback (the listing's wallpaper address) both trickle.
  const std::string first = testing::image_path("large", "heic2401a");
  const std::string fallback = testing::image_path("wallpaper5", "heic2401a");
  env_.archive().set(first, image);
  env_.archive().set(fallback, image);
  env_.set_env("ORBILUX_TEST_DOWNLOAD_DEADLINE_SECONDS", "4");
  start();

  start_command("check_for_update");
  // The rotation at start-up tries the image up to six times, both addresses
  // 4 s each; the last try's text stays.
  const json state = answer_get_state_until(
      [&](const json& s) { return !s["isLoading"].get<bool>() && !s["errorMessage"].is_null(); }, 150s);
  EXPECT_EQ(state["errorMessage"],
            "Network error contacting ESA/Hubble archive: request or response body error for url (" +
                testing::image_url("wallpaper5", "heic2401a") + ")");
  EXPECT_GE(env_.archive().request_count(first), 1u);
  EXPECT_EQ(env_.archive().request_count(first), env_.archive().request_count(fallback));

  answer_get_state_until([&](const json&) { return !outcome("check_for_update").is_null(); }, 150s);
  EXPECT_EQ(outcome("check_for_update"),
            (json{{"ok", false},
                  {"error", "request or response body error for url (https://" + update_host() +
                                testing::update_check_path() + ")"}}));
  EXPECT_GT(answers_, 0);
}

}  // namespace
}  // namespace orbilux::app_test
