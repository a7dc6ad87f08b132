// The page's commands in the real program, driven through its page: the Next
// button's wait and result (on the X11 root too), the page keeping the newest
// state when a reply is handled after a newer event, the selects and the pause
// button in the state file, and the details link and "Reveal File" reaching
// the desktop (a recording URI handler, a stand-in file manager on the bus).
#include <gtest/gtest.h>

#include <fstream>

#include "app_harness.h"
#include "platform/linux/desktop_test_support.h"
#include "test_content.h"

namespace orbilux::app_test {
namespace {

constexpr Rgb FIRST{200, 40, 90};
constexpr Rgb SECOND{30, 170, 60};

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AppCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.serve_solid_image("heic2301a", FIRST);
    desktop_test::install_recording_handler(env_.dir() / "data", env_.dir() / "config", opened_file(),
                                            {"x-scheme-handler/https"});
    driver_ = std::make_unique<WebDriver>(env_);
    ASSERT_EQ(driver_->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
    // The first rotation at start-up.
    ASSERT_EQ(
        driver_->wait_for("document.getElementById('imageTitle').textContent === 'Galaxy heic2301a'", 90s),
        true);
  }

  std::filesystem::path opened_file() const { return env_.dir() / "opened.txt"; }
  nlohmann::json state_file() const {
    auto parsed = nlohmann::json::parse(text_of(env_.state_file()), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
  }
  bool state_file_has(const char* key, const nlohmann::json& value) {
    return eventually([&] { return state_file()["settings"][key] == value; }, 20s);
  }
  void click(const std::string& id) {
    driver_->execute("document.getElementById(arguments[0]).click();", {id});
  }
  void choose(const std::string& select, const std::string& value) {
    driver_->execute(
        "const s = document.getElementById(arguments[0]); s.value = arguments[1];"
        "s.dispatchEvent(new Event('change'));",
        {select, value});
  }
  nlohmann::json page_state() {
    nlohmann::json answer = driver_->invoke("get_state");
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    return answer["value"];
  }

  AppEnvironment env_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(AppCommandsTest, NextButtonShowsTheWaitThenTheNewWallpaper) {
  ASSERT_TRUE(
      eventually([&] { return near(root_pixel(env_.display(), 640, 512).value_or(Rgb{}), FIRST); }, 20s));
  // The next image comes slowly, so that the wait can be seen.
  env_.serve_solid_image("heic2302a", SECOND);
  auto image = testing::ArchiveResponse::ok(text_of(env_.dir() / "heic2302a.jpg"), "image/jpeg");
  image.stall = std::chrono::milliseconds(3000);
  env_.archive().set(testing::image_path("large", "heic2302a"), image);

  click("nextBtn");
  EXPECT_EQ(driver_->wait_for("document.getElementById('nextBtnLabel').textContent === 'Fetching\u2026' && "
                              "document.getElementById('nextBtn').disabled",
                              10s),
            true);
  EXPECT_EQ(driver_->wait_for("document.getElementById('imageTitle').textContent === 'Galaxy heic2302a' && "
                              "document.getElementById('nextBtnLabel').textContent === 'Next Wallpaper'",
                              60s),
            true);
  EXPECT_TRUE(
      eventually([&] { return near(root_pixel(env_.display(), 640, 512).value_or(Rgb{}), SECOND); }, 20s));
  EXPECT_EQ(state_file()["currentImage"]["id"], "heic2302a");
}

TEST_F(AppCommandsTest, AReplyOlderThanAnAnnouncedStateDoesNotStayOnThePage) {
  // A rotation that the page only hears of through its events runs slowly.
  env_.serve_solid_image("heic2302a", SECOND);
  auto image = testing::ArchiveResponse::ok(text_of(env_.dir() / "heic2302a.jpg"), "image/jpeg");
  image.stall = std::chrono::milliseconds(1500);
  env_.archive().set(testing::image_path("large", "heic2302a"), image);
  driver_->execute("window.orbilux.invoke('next_wallpaper'); return true;");
  ASSERT_EQ(driver_->wait_for("document.getElementById('nextBtn').disabled"), true);

  // The pause button's reply, taken while the rotation still runs, and then
  // the rotation's announced end reach the page while a script keeps it busy:
  // it handles them back to back, and the reply's promise callbacks run last.
  driver_->execute(
      "document.getElementById('pauseBtn').click();"
      "const end = Date.now() + 6000; while (Date.now() < end) {}");
  EXPECT_TRUE(state_file_has("isPaused", true));
  EXPECT_TRUE(eventually([&] { return state_file()["currentImage"]["id"] == "heic2302a"; }, 30s));
  // The page shows the newest state: the new picture, no longer fetching.
  EXPECT_EQ(driver_->wait_for("document.getElementById('imageTitle').textContent === 'Galaxy heic2302a' && "
                              "!document.getElementById('nextBtn').disabled && "
                              "document.getElementById('pauseBtn').textContent === 'Resume'",
                              10s),
            true);
}

TEST_F(AppCommandsTest, SelectsAndThePauseButtonChangeTheStateFile) {
  choose("frequencySelect", "daily");
  EXPECT_TRUE(state_file_has("frequency", "daily"));
  choose("displaySelect", "mainDisplay");
  EXPECT_TRUE(state_file_has("displayScope", "mainDisplay"));

  click("pauseBtn");
  EXPECT_TRUE(state_file_has("isPaused", true));
  EXPECT_EQ(driver_->wait_for("document.getElementById('pauseBtn').textContent === 'Resume'"), true);
  EXPECT_EQ(state_file()["nextChangeEpochSecs"], nullptr);
  click("pauseBtn");
  EXPECT_TRUE(state_file_has("isPaused", false));
  EXPECT_EQ(driver_->wait_for("document.getElementById('pauseBtn').textContent === 'Pause'"), true);

  choose("frequencySelect", "manual");
  EXPECT_TRUE(state_file_has("frequency", "manual"));
  EXPECT_EQ(driver_->wait_for("document.getElementById('pauseBtn').hidden"), true);
}

TEST_F(AppCommandsTest, DetailsLinkAndRevealFileReachTheDesktop) {
  desktop_test::StandInFileManager manager(wallpaper_test::TestSession::get().bus_address);
  const nlohmann::json state = page_state();
  const std::string details = state["currentImage"]["detailsUrl"].get<std::string>();
  const std::string file = state["currentLocalFile"].get<std::string>();
  ASSERT_EQ(details.rfind("https://", 0), 0u) << details;
  // Letters, digits and "/-._" only: its file URI is "file://" and the path.
  ASSERT_EQ(file.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._"),
            std::string::npos)
      << file;

  click("openDetailsBtn");
  EXPECT_TRUE(eventually([&] { return text_of(opened_file()) == details + "\n"; }, 30s))
      << text_of(opened_file());

  click("revealFileBtn");
  ASSERT_TRUE(eventually([&] { return !manager.calls().empty(); }, 30s));
  auto calls = manager.calls();
  EXPECT_EQ(calls[0].method, "ShowItems");
  EXPECT_EQ(calls[0].uris, std::vector<std::string>{"file://" + file});
  EXPECT_EQ(calls[0].startup_id, "");
}

// Offline from the start: the archive answers nothing, so there is no picture
// and the first rotation's error stands with its Retry. Changing Displays then
// has no file to apply again: it tries nothing and leaves the error standing.
TEST(AppDisplayScope, ChangingDisplaysWithoutAPictureKeepsTheStandingError) {
  AppEnvironment env;
  WebDriver driver(env);
  ASSERT_EQ(driver.wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
            true);
  ASSERT_EQ(driver.wait_for("!document.getElementById('errorBanner').hidden && "
                            "!document.getElementById('retryBtn').disabled",
                            90s),
            true);
  const std::string error = driver.execute("return document.getElementById('errorText').textContent;");
  ASSERT_FALSE(error.empty());

  driver.execute(
      "const s = document.getElementById('displaySelect'); s.value = 'mainDisplay';"
      "s.dispatchEvent(new Event('change'));");
  // The command's reply is what the page shows last.
  ASSERT_EQ(driver.wait_for("latestState.settings.displayScope === 'mainDisplay'", 20s), true);
  EXPECT_TRUE(eventually(
      [&] {
        auto parsed = nlohmann::json::parse(text_of(env.state_file()), nullptr, false);
        return !parsed.is_discarded() && parsed["settings"]["displayScope"] == "mainDisplay";
      },
      20s));
  EXPECT_EQ(driver.execute("return document.getElementById('errorBanner').hidden;"), false);
  EXPECT_EQ(driver.execute("return document.getElementById('errorText').textContent;"), error);
  EXPECT_EQ(driver.execute("return document.getElementById('retryBtn').disabled;"), false);
  const nlohmann::json state = driver.invoke("get_state");
  EXPECT_EQ(state["value"]["errorMessage"], error) << state.dump();
}

}  // namespace
}  // namespace orbilux::app_test
