#include "cache/cache_prune.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "image/test_images.h"

namespace orbilux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Prune : public ::testing::Test {
 protected:
  // f0 (oldest) .. f{n-1} (newest), one minute apart.
  void make_files(int n) {
    for (int i = 0; i < n; ++i)
      make_file(std::string("f").append(std::to_string(i)), base_ + std::chrono::minutes(i));
  }
  fs::path make_file(const std::string& name, fs::file_time_type t) {
    const fs::path p = dir_.path() / name;
    cache_test::write_file(p, cache_test::Bytes{1, 2, 3});
    fs::last_write_time(p, t);
    return p;
  }
  std::set<std::string> remaining() const {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
    return names;
  }
  fs::path path(const std::string& name) const { return dir_.path() / name; }

  cache_test::ScratchDir dir_;
  fs::file_time_type base_ = fs::file_time_type::clock::now() - 24h;
};

TEST_F(Prune, KeepsTheNewestAndTheProtected) {
  struct Case {
    const char* what;
    int files;
    std::vector<std::string> protect;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"newest protected: it uses up a place", 10, {"f9"}, {"f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}},
      {"oldest protected: only the 9th newest goes",
       10,
       {"f0"},
       {"f0", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}},
      {"nothing protected", 11, {}, {"f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"}},
      {"eight or fewer: nothing goes", 8, {}, {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"}},
      {"a protected path that is not there", 9, {"gone"}, {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    make_files(c.files);
    ProtectedPaths protect;
    for (const auto& p : c.protect) protect.insert(path(p));
    prune_cache(dir_.path(), protect, CACHE_KEEP_NEWEST);
    EXPECT_EQ(remaining(), c.left);
  }
}

TEST_F(Prune, EqualTimesKeepListingOrder) {
  make_files(7);  // f0..f6: the 7 newest
  const auto tie = base_ - 1h;
  make_file("tie-a", tie);
  make_file("tie-b", tie);
  make_file("oldest", base_ - 2h);
  // Which of the two the file system lists first is its own business.
  std::string first_listed;
  for (const auto& e : list_cache_files(fs::directory_iterator(dir_.path()))) {
    const auto name = e.path.filename().string();
    if (name.rfind("tie-", 0) == 0) {
      first_listed = name;
      break;
    }
  }
  prune_cache_task(dir_.path(), {});
  const auto left = remaining();
  EXPECT_EQ(left.size(), 8u);
  EXPECT_TRUE(left.contains(first_listed)) << first_listed;
  EXPECT_FALSE(left.contains("oldest"));
}

TEST_F(Prune, FoldersLinksAndTheirContentsStay) {
  make_files(10);
  fs::create_directory(path("old-folder"));
  cache_test::write_file(path("old-folder") / "inside.jpg", cache_test::Bytes{1});
  fs::last_write_time(path("old-folder") / "inside.jpg", base_ - 100h);
  fs::last_write_time(path("old-folder"), base_ - 100h);
  fs::create_symlink(path("f0"), path("link-to-oldest"));
  fs::create_symlink(dir_.path() / "nowhere", path("dangling"));

  const auto listed = list_cache_files(fs::directory_iterator(dir_.path()));
  EXPECT_EQ(listed.size(), 10u);  // the ten plain files only

  prune_cache_task(dir_.path(), {});
  const auto left = remaining();
  EXPECT_TRUE(left.contains("old-folder"));
  EXPECT_TRUE(fs::exists(path("old-folder") / "inside.jpg"));
  EXPECT_TRUE(left.contains("link-to-oldest"));
  EXPECT_TRUE(left.contains("dangling"));
  EXPECT_FALSE(left.contains("f0"));
  EXPECT_FALSE(left.contains("f1"));
  EXPECT_TRUE(left.contains("f2"));
}

TEST_F(Prune, AFailedDeletionDoesNotStopTheOthers) {
  make_files(12);  // f0..f3 are surplus
  std::vector<std::string> tried;
  prune_cache(dir_.path(), {}, CACHE_KEEP_NEWEST, [&](const fs::path& p) {
    tried.push_back(p.filename().string());
    if (p.filename() == "f2") return false;  // held open elsewhere
    return fs::remove(p);
  });
  EXPECT_EQ(tried, (std::vector<std::string>{"f3", "f2", "f1", "f0"}));
  EXPECT_EQ(remaining(), (std::set<std::string>{"f2", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11"}));
}

TEST(PruneMissingFolder, ReturnsAndCreatesNothing) {
  cache_test::ScratchDir dir;
  const auto missing = dir.path() / "Orbilux" / "Wallpapers";
  prune_cache_task(missing, {missing / "x.jpg"});
  EXPECT_FALSE(fs::exists(dir.path() / "Orbilux"));
}

}  // namespace
}  // namespace orbilux
