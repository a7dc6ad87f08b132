// The page's update banner against the real program and a local update host:
// the offer shown after the first quiet check, Install & Restart, the download
// progress as a percentage on the button, and the failure texts in the banner.
// The packages are signed with a key of the test's own, so nothing they offer
// can ever pass the program's signature check and reach an installer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_harness.h"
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

}  // namespace
}  // namespace orbilux::app_test
