/*
 * Tests prune_cache and list_cache_files on real scratch folders: the Prune fixture writes files
 * with chosen last-write times, runs a prune and compares the names left with the expected set.
 * The cases cover the keep count with and without protected paths, ties in time, folders and
 * symbolic links, a failing remover, a linked folder of foreign pictures, and a missing folder.
 */
#include "cache/cache_prune.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "image/test_images.h"

namespace orbilux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A name of the intake's form with the given stem.
std::string own(const std::string& stem) { return stem + "-0123abcd.jpg"; }

// The set form of own, used to write the expected names of a case.
std::set<std::string> own(std::initializer_list<const char*> stems) {
  std::set<std::string> names;
  for (const char* stem : stems) names.insert(own(stem));
  return names;
}

class Prune : public ::testing::Test {
 protected:
  // f0 (oldest) .. f{n-1} (newest), one minute apart, named as the intake
  // names its files.
  void make_files(int n) {
    // Times start at base_, so f0 is at base_ and f9 is nine minutes later.
    for (int i = 0; i < n; ++i) make_file(own("f" + std::to_string(i)), base_ + std::chrono::minutes(i));
  }
  fs::path make_file(const std::string& name, fs::file_time_type t) {
    const fs::path p = dir_.path() / name;
    cache_test::write_file(p, cache_test::Bytes{1, 2, 3});
    fs::last_write_time(p, t);
    return p;
  }
  // Every name in the folder, folders and links included, so anything wrongly left or wrongly
  // deleted shows up.
  std::set<std::string> remaining() const {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
    return names;
  }
  fs::path path(const std::string& name) const { return dir_.path() / name; }

  cache_test::ScratchDir dir_;
  // Fixed once per test, so every file's time is an exact offset from it.
  fs::file_time_type base_ = fs::file_time_type::clock::now() - 24h;
};

TEST_F(Prune, KeepsTheNewestAndTheProtected) {
  struct Case {
    const char* what;
    int files;
    std::vector<std::string> protect;
    std::set<std::string> left;
  };
  // With 10 files and f9 protected, f9 to f2 fill positions 0 to 7, so f1 and f0 go. With f0
  // protected it sits at position 9, so only f1 at position 8 goes. With 11 unprotected files, f2,
  // f1 and f0 go.
  const Case cases[] = {
      {"newest protected: it uses up a place",
       10,
       {own("f9")},
       own({"f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"})},
      {"oldest protected: only the 9th newest goes",
       10,
       {own("f0")},
       own({"f0", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"})},
      {"nothing protected", 11, {}, own({"f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"})},
      {"eight or fewer: nothing goes", 8, {}, own({"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"})},
      {"a protected path that is not there",
       9,
       {own("gone")},
       own({"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share the fixture's folder, so each case starts from an emptied one.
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
  // tie-a and tie-b share a time older than every f file, so they take positions 7 and 8; the one
  // listed second goes, along with oldest at position 9.
  make_file(own("tie-a"), tie);
  make_file(own("tie-b"), tie);
  make_file(own("oldest"), base_ - 2h);
  // Which of the two the file system lists first is its own business.
  std::string first_listed;
  // The stable sort keeps the first tie file in listing order ahead of the other.
  for (const auto& e : list_cache_files(fs::directory_iterator(dir_.path()))) {
    const auto name = e.path.filename().string();
    if (name.rfind("tie-", 0) == 0) {
      first_listed = name;
      break;
    }
  }
  prune_cache_task(dir_.path(), {});
  const auto left = remaining();
  // f0 to f6 plus one tie file.
  EXPECT_EQ(left.size(), 8u);
  EXPECT_TRUE(left.contains(first_listed)) << first_listed;
  EXPECT_FALSE(left.contains(own("oldest")));
}

TEST_F(Prune, FoldersLinksAndTheirContentsStay) {
  make_files(10);
  fs::create_directory(path("old-folder"));
  cache_test::write_file(path("old-folder") / own("inside"), cache_test::Bytes{1});
  fs::last_write_time(path("old-folder") / own("inside"), base_ - 100h);
  fs::last_write_time(path("old-folder"), base_ - 100h);
  fs::create_directory(path(own("folder")));
  fs::last_write_time(path(own("folder")), base_ - 100h);
  // A link to a cache file is not listed even though its target is, and deleting f0 leaves the
  // link itself in place.
  fs::create_symlink(path(own("f0")), path(own("link-to-oldest")));
  fs::create_symlink(dir_.path() / "nowhere", path(own("dangling")));

  const auto listed = list_cache_files(fs::directory_iterator(dir_.path()));
  EXPECT_EQ(listed.size(), 10u);  // the ten plain files only

  prune_cache_task(dir_.path(), {});
  const auto left = remaining();
  EXPECT_TRUE(left.contains("old-folder"));
  EXPECT_TRUE(fs::exists(path("old-folder") / own("inside")));
  EXPECT_TRUE(left.contains(own("folder")));
  EXPECT_TRUE(left.contains(own("link-to-oldest")));
  EXPECT_TRUE(left.contains(own("dangling")));
  // f0 and f1, the two oldest of the ten, are the only surplus.
  EXPECT_FALSE(left.contains(own("f0")));
  EXPECT_FALSE(left.contains(own("f1")));
  EXPECT_TRUE(left.contains(own("f2")));
}

TEST_F(Prune, AFailedDeletionDoesNotStopTheOthers) {
  make_files(12);  // f0..f3 are surplus
  std::vector<std::string> tried;
  // The remover sees each surplus path, newest first, and its false answer is ignored.
  prune_cache(dir_.path(), {}, CACHE_KEEP_NEWEST, [&](const fs::path& p) {
    tried.push_back(p.filename().string());
    if (p.filename() == own("f2")) return false;  // held open elsewhere
    return fs::remove(p);
  });
  EXPECT_EQ(tried, (std::vector<std::string>{own("f3"), own("f2"), own("f1"), own("f0")}));
  // f2 stays because its deletion failed; f0, f1 and f3 are gone.
  EXPECT_EQ(remaining(), own({"f2", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11"}));
}

// The cache folder may be a link to a folder of the user's own pictures:
// whatever their names, age or number, they stay, and they take up none of
// the places of the cache's own files.
TEST_F(Prune, OnlyTheCachesOwnFilesGoInALinkedFolder) {
  cache_test::ScratchDir pictures;
  // Several names differ from own's form in a single detail, such as the letter case or length of
  // the hex part, the extension, a trailing suffix or the stem; all of them must stay.
  const std::vector<std::string> foreign = {"IMG_0001.JPG",
                                            "DSC_1234.jpg",
                                            "holiday 2019.png",
                                            "scan.webp",
                                            "heic1509a.jpg",
                                            "heic1509a-3F2A9C1E.jpg",
                                            "heic1509a-3f2a9c1.jpg",
                                            "x-3f2a9c1e.jpeg",
                                            "x-3f2a9c1e.jpg.bak",
                                            "notes.txt",
                                            "-3f2a9c1e.jpg",
                                            ".x-3f2a9c1e.jpg",
                                            "no extension",
                                            "photo-2019.jpg",
                                            "a_b.png",
                                            "b.webp",
                                            "c-3f2a9c1e.jpg~",
                                            "d-3f2a9c1e",
                                            "e.jpg",
                                            "f.png"};
  ASSERT_EQ(foreign.size(), 20u);
  for (std::size_t i = 0; i < foreign.size(); ++i) {
    const fs::path p = pictures.path() / foreign[i];
    cache_test::write_file(p, cache_test::Bytes{9});
    // Older and newer than every file of the cache's.
    fs::last_write_time(p, base_ + std::chrono::minutes(i % 2 == 0 ? -100 - int(i) : 100 + int(i)));
  }
  for (int i = 0; i < 12; ++i) {
    const fs::path p = pictures.path() / own("f" + std::to_string(i));
    cache_test::write_file(p, cache_test::Bytes{1});
    fs::last_write_time(p, base_ + std::chrono::minutes(i));
  }
  const fs::path link = dir_.path() / "Wallpapers";
  fs::create_directory_symlink(pictures.path(), link);

  // The protected path is spelled through the link, because the listing joins the given folder
  // with each name. f11 to f4 fill the eight places, f0 is protected, and f1 to f3 go.
  prune_cache(link, {link / own("f0")}, CACHE_KEEP_NEWEST);
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(pictures.path())) left.insert(e.path().filename().string());
  std::set<std::string> expected(foreign.begin(), foreign.end());
  expected.merge(own({"f0", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11"}));
  EXPECT_EQ(left, expected);
}

TEST(PruneMissingFolder, ReturnsAndCreatesNothing) {
  cache_test::ScratchDir dir;
  const auto missing = dir.path() / "Orbilux" / "Wallpapers";
  // Opening the listing fails, so prune_cache returns before listing anything, and nothing on this
  // path creates the folder.
  prune_cache_task(missing, {missing / "x.jpg"});
  EXPECT_FALSE(fs::exists(dir.path() / "Orbilux"));
}

}  // namespace
}  // namespace orbilux
