// The page's update banner against the real program and a local update host:
// the offer shown after the first quiet check, Install & Restart, the download
// progress as a percentage on the button, the failure texts in the banner, and
// an offer withdrawn by a check that finds none. The packages are signed with a
// key of the test's own: only where the program is told to trust that key does
// one reach the installer, and there a stand-in takes the privilege prompt's
// place and installs nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "sni_watcher.h"
#include "test_content.h"
#include "updater/deb_installer.h"
#include "updater/minisign_tool.h"

namespace orbilux::app_test {
namespace {

class UpdateBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.serve_solid_image("heic2201a", Rgb{20, 90, 200});
    signer_ = std::make_unique<testing::MinisignTool>(env_.dir(), "test-release");
    package_ = "!<arch>\ndebian-binary   ";
    package_.resize(200000, 'p');
    const nlohmann::json offer = {{"version", "v2.0.0"},
                                  {"notes", "Faster rotations"},
                                  {"url", "https://" + update_host() + "/pkg.deb"},
                                  {"signature", signer_->sign(package_, "version:2.0.0")}};
    env_.archive().set(testing::update_check_path(),
                       testing::ArchiveResponse::ok(offer.dump(), "application/json"));
  }

  void start() {
    driver_ = std::make_unique<WebDriver>(env_);
    ASSERT_EQ(driver_->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
  }

  std::string text(const char* id) {
    return driver_->execute(std::string("return document.getElementById('") + id + "').textContent;");
  }
  void click_install() { driver_->execute("document.getElementById('installUpdateBtn').click();"); }
  nlohmann::json wait_text(const char* id, const std::string& value,
                           std::chrono::milliseconds timeout = 30s) {
    return driver_->wait_for(
        std::string("document.getElementById('") + id + "').textContent === " + nlohmann::json(value).dump(),
        timeout);
  }

  void expect_offer_shown() {
    // The quiet check runs 4 s after the page has loaded.
    ASSERT_EQ(driver_->wait_for("!document.getElementById('updateBanner').hidden", 30s), true);
    EXPECT_EQ(text("updateTitle"), "Orbilux 2.0.0 available");
    EXPECT_EQ(text("updateSub"), "Faster rotations");
    EXPECT_EQ(text("installUpdateBtn"), "Install & Restart");
  }

  AppEnvironment env_;
  std::unique_ptr<testing::MinisignTool> signer_;
  std::string package_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(UpdateBannerTest, PackagedCopyShowsProgressThenTheFailureTexts) {
  env_.set_env("ORBILUX_TEST_BUNDLE_TYPE", "deb");
  // First download: half the package, a pause, then the connection ends.
  testing::ArchiveResponse half = testing::ArchiveResponse::ok(package_, "application/octet-stream");
  half.cut_after = package_.size() / 2;
  half.cut = testing::ArchiveResponse::Cut::Stall;
  half.stall = std::chrono::seconds(6);
  env_.archive().set_sequence("/pkg.deb",
                              {half, testing::ArchiveResponse::ok(package_, "application/octet-stream")});
  start();
  expect_offer_shown();

  click_install();
  EXPECT_EQ(wait_text("installUpdateBtn", "50%"), true) << text("installUpdateBtn");
  EXPECT_EQ(text("updateSub"), "Verifying signature and installing update\u2026");
  EXPECT_EQ(driver_->wait_for("document.getElementById('installUpdateBtn').textContent === 'Retry'", 60s),
            true);
  EXPECT_EQ(text("updateSub"),
            "request or response body error for url (https://" + update_host() + "/pkg.deb)");

  // Again: the whole package arrives, and its signature is not the program's key's.
  click_install();
  EXPECT_EQ(wait_text("updateSub", "The signature was created with a different key than the one provided"),
            true)
      << text("updateSub");
  EXPECT_EQ(text("installUpdateBtn"), "Retry");
  EXPECT_EQ(env_.archive().request_count("/pkg.deb"), 2u);
}

TEST_F(UpdateBannerTest, UnpackagedCopyRefusesWithoutDownloading) {
  env_.archive().set("/pkg.deb", testing::ArchiveResponse::ok(package_, "application/octet-stream"));
  start();
  expect_offer_shown();
  click_install();
  EXPECT_EQ(wait_text("updateSub", NOT_FROM_PACKAGE_TEXT), true) << text("updateSub");
  EXPECT_EQ(text("installUpdateBtn"), "Retry");
  EXPECT_EQ(env_.archive().request_count("/pkg.deb"), 0u);
}

// The privilege prompt's answers, played by a stand-in that says what pkexec
// or the package manager says on standard error and ends with its status. The
// page tells the user what happened and, where nobody could be asked, where
// the downloaded package is and how to install it instead.
TEST_F(UpdateBannerTest, ThePrivilegePromptsAnswersReachThePage) {
  namespace fs = std::filesystem;
  const fs::path tmp = env_.dir() / "tmp";
  const fs::path prompt = env_.dir() / "pkexec-stand-in";
  const fs::path said = env_.dir() / "prompt-said.txt";
  fs::create_directories(tmp);
  env_.set_env("TMPDIR", tmp.string());
  env_.set_env("ORBILUX_TEST_BUNDLE_TYPE", "deb");
  env_.set_env("ORBILUX_TEST_UPDATER_PUBLIC_KEY", signer_->pubkey_base64());
  env_.set_env("ORBILUX_TEST_PRIVILEGE_PROGRAM", prompt.string());
  env_.archive().set("/pkg.deb", testing::ArchiveResponse::ok(package_, "application/octet-stream"));

  const std::string refused = "The update was not installed: the permission to install it was not given.";
  const std::string nobody =
      "The update was not installed: nobody could be asked for the permission to install it";
  const std::string long_reason(400, 'x');
  struct Case {
    const char* name;
    std::string stderr_text;
    int status;
    std::string text;  // the banner's text, or its beginning where the package is kept
    bool kept;         // the package stays for the user to install
  };
  const std::vector<Case> cases = {
      {"dismissed", "Error executing command as another user: Request dismissed\n", 126, refused, false},
      {"refused",
       "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n", 127,
       refused, false},
      {"no authentication agent", "Error executing command as another user: No authentication agent found.\n",
       127, nobody, true},
      {"no terminal for pkexec's own agent",
       "Error creating textual authentication agent: Error opening current controlling terminal for the "
       "process "
       "(`/dev/tty'): No such device or address\n",
       127, nobody, true},
      {"the package manager refuses",
       "W: a warning\nE: Sub-process /usr/bin/dpkg returned an error code (1)\nE: \x1b[1m" + long_reason +
           "\nN: a notice\n",
       100,
       "The update was not installed: the package installer ended with exit status 100: E: [1m" +
           long_reason.substr(0, 300 - 6) + "\u2026",
       false},
  };

  start();
  expect_offer_shown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(said, c.stderr_text);
    testing::write_file(
        prompt, "#!/bin/sh\ncat '" + said.string() + "' >&2\nexit " + std::to_string(c.status) + "\n");
    ASSERT_EQ(::chmod(prompt.c_str(), 0700), 0);

    click_install();
    ASSERT_EQ(driver_->wait_for("document.getElementById('installUpdateBtn').textContent === 'Retry'", 60s),
              true)
        << text("updateSub") << driver_->stderr_text();
    const std::string shown = text("updateSub");
    if (!c.kept) {
      EXPECT_EQ(shown, c.text);
      EXPECT_TRUE(fs::is_empty(tmp)) << "the package is not kept";
      continue;
    }
    ASSERT_EQ(shown.rfind(c.text, 0), 0u) << shown;
    // The text names the kept package and the command that installs it.
    const std::string marker = "The downloaded package is kept at ";
    const auto at = shown.find(marker);
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string file =
        shown.substr(at + marker.size(), shown.find(": install it", at) - at - marker.size());
    EXPECT_EQ(fs::path(file).parent_path().parent_path(), tmp) << file;
    EXPECT_EQ(testing::read_file(file), package_);
    EXPECT_NE(shown.find("sudo apt install " + file), std::string::npos) << shown;
    fs::remove_all(fs::path(file).parent_path());
  }
}

// "Check for Updates…" in the tray when the host no longer offers the update
// that the banner shows: the footer says so and the offer goes.
TEST_F(UpdateBannerTest, AManualCheckThatFindsNoUpdateWithdrawsTheOffer) {
  testing::SniWatcher watcher;
  start();
  expect_offer_shown();
  env_.archive().set(testing::update_check_path(), testing::ArchiveResponse::with_status(204));
  auto item = watcher.wait_for_item(std::chrono::seconds(30));
  ASSERT_TRUE(item.has_value());
  testing::SniItemClient tray(*item);
  ASSERT_TRUE(tray.click_label("Check for Updates\u2026"));
  EXPECT_EQ(wait_text("statusText", "Orbilux is up to date"), true) << text("statusText");
  EXPECT_EQ(driver_->execute("return document.getElementById('updateBanner').hidden;"), true);
}

}  // namespace
}  // namespace orbilux::app_test
