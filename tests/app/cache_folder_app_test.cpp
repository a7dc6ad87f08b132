// The real program over a cache folder that is a link to a folder of the
// user's own pictures (a cache moved to another disk, or pointed at a
// pictures folder): rotation after rotation, the pictures all stay, and the
// program's own files are pruned to their number.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux::app_test {
namespace {

namespace fs = std::filesystem;

constexpr int ARCHIVE_IMAGES = 25;
constexpr int ROTATIONS = 20;

std::string image_id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "heic31%02da", i);
  return id;
}

// Every listing page lists all the archive's images, each a picture of its own.
void stock_archive(testing::TestArchive& archive) {
  std::vector<testing::ListingEntry> entries;
  for (int i = 0; i < ARCHIVE_IMAGES; ++i) {
    const std::string id = image_id(i);
    entries.push_back({id, "Galaxy " + id, 6000, 3375, ""});
    archive.set(testing::details_path(id),
                testing::ArchiveResponse::ok(testing::details_page(id, {"large"})));
    archive.set(
        testing::image_path("large", id),
        testing::ArchiveResponse::ok(
            testing::make_test_jpeg(1920, 1080, static_cast<std::uint32_t>(i) + 1, 50), "image/jpeg"));
  }
  for (std::uint32_t page = 1; page <= 25; ++page) {
    archive.set(testing::listing_path(page), testing::ArchiveResponse::ok(testing::listing_page(entries)));
  }
}

// The files of `folder` by name, with their bytes.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    files[e.path().filename().string()] = testing::read_file(e.path());
  }
  return files;
}

TEST(AppCacheFolder, TheUsersPicturesInALinkedCacheFolderStayThroughTwentyRotations) {
  AppEnvironment env;
  stock_archive(env.archive());
  // The user's pictures, older and newer than anything the program will write.
  const fs::path pictures = env.dir() / "Pictures";
  fs::create_directories(pictures);
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "IMG_%04d.jpg" : "holiday-%04d.JPG", i);
    const fs::path photo = pictures / name;
    testing::write_file(photo, testing::make_test_jpeg(640, 480, 1000 + static_cast<std::uint32_t>(i)));
    fs::last_write_time(photo, now + std::chrono::hours(i % 2 == 0 ? -24 * (i + 1) : 24 * (i + 1)));
  }
  const std::map<std::string, std::string> photos = files_in(pictures);
  ASSERT_EQ(photos.size(), 20u);
  fs::create_directories(env.dir() / "data" / "Orbilux");
  fs::create_directory_symlink(pictures, env.dir() / "data" / "Orbilux" / "Wallpapers");

  WebDriver driver(env);
  ASSERT_EQ(driver.wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
            true);
  // The start's own rotation first: a request made while it runs returns at once.
  ASSERT_EQ(driver.wait_for("document.getElementById('imageTitle').textContent.startsWith('Galaxy ') && "
                            "!document.getElementById('nextBtn').disabled",
                            90s),
            true)
      << driver.stderr_text();

  std::set<std::string> shown;
  for (int r = 0; r < ROTATIONS; ++r) {
    const nlohmann::json got = driver.execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      window.orbilux.invoke("next_wallpaper").then(done, (e) => done({rejected: String(e)}));
    )JS");
    ASSERT_TRUE(got.is_object() && got["errorMessage"].is_null() && got["currentImage"].is_object())
        << "rotation " << r << ": " << got.dump();
    shown.insert(got["currentImage"]["id"].get<std::string>());
    const fs::path current = got["currentLocalFile"].get<std::string>();
    EXPECT_EQ(current.parent_path(), env.dir() / "data" / "Orbilux" / "Wallpapers");
    EXPECT_TRUE(fs::exists(current)) << current;
  }
  EXPECT_EQ(shown.size(), static_cast<std::size_t>(ROTATIONS));

  // Each rotation's prune runs after it, on its own: wait for the last one.
  std::map<std::string, std::string> own;
  const bool settled = eventually(
      [&] {
        own = files_in(pictures);
        for (const auto& [name, bytes] : photos) own.erase(name);
        return own.size() <= 9;
      },
      30s);
  EXPECT_TRUE(settled) << own.size() << " files of the program's";
  EXPECT_GE(own.size(), 8u);
  // Every picture of the user's is there, unchanged.
  const std::map<std::string, std::string> now_there = files_in(pictures);
  for (const auto& [name, bytes] : photos) {
    auto it = now_there.find(name);
    ASSERT_NE(it, now_there.end()) << name << " is gone";
    EXPECT_TRUE(it->second == bytes) << name << " changed";
  }
  EXPECT_TRUE(fs::is_symlink(env.dir() / "data" / "Orbilux" / "Wallpapers"));
}

}  // namespace
}  // namespace orbilux::app_test
