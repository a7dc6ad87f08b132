// An AppState wired to the local archive through the real HTTPS client, with
// a recording wallpaper setter, a fixed clock and the test folder's temporary
// folder; helpers that put listing pages, details pages and images on the
// archive.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "road_fixture.h"
#include "store/app_state.h"
#include "store/test_support.h"

namespace orbilux::testing {

inline constexpr std::int64_t NOW = 1'800'000'000;

class RotationTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    services_ = std::make_unique<TestServices>(tmp_, clock_.clock());
    setter_ = std::make_shared<RecordingSetter>();
    client_ = make_client();
    cache_ = root_ / "cache";
  }
  void TearDown() override {
    state_.reset();
    services_.reset();
    ArchiveTest::TearDown();
  }

  // A state with `inner` (no state file read) and the real cap, with the
  // test's services or `services`.
  AppState& make_state(InnerState inner = {}) { return make_state(std::move(inner), *services_); }
  AppState& make_state(InnerState inner, const Services& services) {
    AppStateParts parts;
    parts.state_path = root_ / "config" / "state.json";
    parts.cache_folder = cache_;
    parts.http_client = client_;
    parts.max_download_bytes = 104857600;
    parts.wallpaper_setter = setter_;
    state_ = std::make_shared<AppState>(services, std::move(parts), std::move(inner));
    return *state_;
  }

  // The state file as JSON (null when missing).
  nlohmann::json state_file() const {
    std::ifstream in(root_ / "config" / "state.json");
    if (!in) return nullptr;
    return nlohmann::json::parse(in);
  }

  static std::string jpeg(std::uint32_t seed) {
    static std::mutex mu;
    static std::map<std::uint32_t, std::string> made;
    std::lock_guard lock(mu);
    auto& j = made[seed];
    if (j.empty()) j = make_test_jpeg(1920, 1080, seed, 40);
    return j;
  }

  void serve_listing(std::uint32_t page, const std::vector<std::string>& ids) {
    std::vector<ListingEntry> entries;
    for (const auto& id : ids) entries.push_back({id, "Galaxy " + id, 6000, 3375, ""});
    archive_->set(listing_path(page), ArchiveResponse::ok(listing_page(entries)));
  }
  void serve_all_listings(const std::vector<std::string>& ids) {
    for (std::uint32_t p = 1; p <= 25; ++p) serve_listing(p, ids);
  }
  // The details page (offering "large") and the image with `seed`'s picture.
  void serve_image(const std::string& id, std::uint32_t seed) {
    archive_->set(details_path(id), ArchiveResponse::ok(details_page(id, {"large"})));
    archive_->set(image_path("large", id), ArchiveResponse::ok(jpeg(seed), "image/jpeg"));
  }

  std::size_t listing_requests() const {
    std::size_t n = 0;
    for (const auto& r : archive_->requests()) {
      if (r.rfind("/images/archive/wallpapers/", 0) == 0) ++n;
    }
    return n;
  }
  std::size_t details_requests() const {
    std::size_t n = 0;
    for (const auto& r : archive_->requests()) {
      if (r.rfind("/images/", 0) == 0 && r.rfind("/images/archive/", 0) != 0) ++n;
    }
    return n;
  }
  std::size_t cache_files() const {
    if (!std::filesystem::exists(cache_)) return 0;
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(cache_), std::filesystem::directory_iterator()));
  }

  FakeClock clock_{NOW};
  std::unique_ptr<TestServices> services_;
  std::shared_ptr<RecordingSetter> setter_;
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<AppState> state_;
  std::filesystem::path cache_;
};

}  // namespace orbilux::testing
