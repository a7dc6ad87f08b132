// The real program with an update host that completes the TLS handshake and
// then never answers: more update checks in flight than the command pool has
// threads, while the page's settings commands and the tray's items still
// answer at once; each check then ends with the client's text, and Quit ends
// the process with stalled checks still open.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "sni_watcher.h"
#include "test_content.h"

namespace orbilux::app_test {
namespace {

using nlohmann::json;

const std::string CHECK_PATH = testing::update_check_path();
// More than the command pool's threads on any machine (it has 4 to 8).
constexpr int STALLED_CHECKS = 12;

// Starts `count` update checks and records how each ends in window.__checks.
constexpr const char* START_CHECKS = R"JS(
  const count = arguments[0];
  window.__checks = window.__checks || [];
  for (let i = 0; i < count; ++i) {
    window.orbilux.invoke("check_for_update", {}).then(
      (value) => window.__checks.push({ ok: true, value }),
      (error) => window.__checks.push({ ok: false, error: String(error) }));
  }
)JS";

json read_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  auto parsed = json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                            nullptr, false);
  return parsed.is_discarded() ? json() : parsed;
}

class NetworkStallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.serve_solid_image("heic2401a", Rgb{90, 40, 160});
    testing::ArchiveResponse silent = testing::ArchiveResponse::ok("{}", "application/json");
    silent.stall = std::chrono::minutes(30);
    env_.archive().set(CHECK_PATH, silent);
    // A stall limit short enough to wait out here, long enough that the
    // commands' answers come well before it.
    env_.set_env("ORBILUX_TEST_STALL_SECONDS", "20");
    driver_ = std::make_unique<WebDriver>(env_);
    ASSERT_EQ(driver_->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
    auto item = watcher_->wait_for_item(std::chrono::seconds(60));
    ASSERT_TRUE(item.has_value());
    tray_ = std::make_unique<testing::SniItemClient>(*item);
  }

  // Starts `count` checks and waits until the host holds them all.
  void start_stalled_checks(int count) {
    const std::size_t before = env_.archive().request_count(CHECK_PATH);
    driver_->execute(START_CHECKS, {count});
    ASSERT_TRUE(eventually(
        [&] { return env_.archive().request_count(CHECK_PATH) >= before + static_cast<std::size_t>(count); },
        60s))
        << "requests held: " << env_.archive().request_count(CHECK_PATH) - before;
  }
  std::size_t settled_checks() {
    return driver_->execute("return window.__checks.length;").get<std::size_t>();
  }

  json invoke(const std::string& command, json args = json::object()) {
    return driver_->invoke(command, std::move(args));
  }

  AppEnvironment env_;
  std::unique_ptr<testing::SniWatcher> watcher_ = std::make_unique<testing::SniWatcher>();
  std::unique_ptr<WebDriver> driver_;
  std::unique_ptr<testing::SniItemClient> tray_;
};

TEST_F(NetworkStallTest, CommandsAndTrayAnswerWhileChecksStallThenEachCheckFails) {
  start_stalled_checks(STALLED_CHECKS);

  // Every check is still open while these answer.
  json frequency = invoke("set_frequency", {{"frequency", "daily"}});
  ASSERT_EQ(frequency["ok"], true) << frequency.dump();
  EXPECT_EQ(frequency["value"]["settings"]["frequency"], "daily");
  json paused = invoke("toggle_paused");
  ASSERT_EQ(paused["ok"], true) << paused.dump();
  EXPECT_EQ(paused["value"]["settings"]["isPaused"], true);
  EXPECT_EQ(invoke("get_state")["value"]["settings"]["isPaused"], true);
  EXPECT_EQ(settled_checks(), 0u);

  // The tray's Pause / Resume reaches the state file as well.
  ASSERT_TRUE(tray_->click_label("Pause / Resume"));
  EXPECT_TRUE(eventually([&] { return read_json(env_.state_file())["settings"]["isPaused"] == false; }, 30s));
  EXPECT_EQ(settled_checks(), 0u);

  // Each check ends with the text of a request that got no answer.
  ASSERT_EQ(driver_->wait_for("window.__checks.length >= " + std::to_string(STALLED_CHECKS), 180s), true);
  const json checks = driver_->execute("return window.__checks;");
  const std::string text = "error sending request for url (https://" + update_host() + CHECK_PATH + ")";
  for (const json& check : checks) {
    EXPECT_EQ(check, (json{{"ok", false}, {"error", text}}));
  }
}

TEST_F(NetworkStallTest, QuitEndsTheProcessWhileChecksStall) {
  start_stalled_checks(STALLED_CHECKS);
  ASSERT_TRUE(driver_->app_pid().has_value());
  ASSERT_EQ(settled_checks(), 0u);
  // The process may end before dbusmenu answers the click: its answer is no measure.
  (void)tray_->click(tray_->find_id("Quit Orbilux"));
  EXPECT_TRUE(eventually([&] { return !driver_->app_pid().has_value(); }, 30s));
}

}  // namespace
}  // namespace orbilux::app_test
