/*
 * Tests how the atomic-file code recognizes its temporary file names and how it sweeps stale ones.
 * A table of names is checked against targets, then a folder is seeded with files, a folder and a
 * link of chosen ages, and the test checks which entries the sweep removes and that it leaves the
 * link's target and the folder's contents alone.
 */
#include "store/atomic_file.h"

#include <gtest/gtest.h>

#include <set>

#include "store/test_support.h"

namespace orbilux {
namespace {

TEST(AtomicFile, TemporaryFileNames) {
  struct Case {
    const char* target;
    const char* name;
    bool ours;
  };
  // Both numbers must be runs of digits with nothing after them, and the match is case-sensitive.
  // 18446744073709551615 is 2^64 − 1, twenty digits and the longest run accepted; a
  // twenty-one-digit run is rejected.
  const Case cases[] = {
      {"state.json", "state.json.tmp-4242-0", true},
      {"state.json", "state.json.tmp-1-18446744073709551615", true},
      {"state.json.rejected", "state.json.rejected.tmp-7-3", true},
      {"state.json", "state.json.rejected.tmp-7-3", false},
      {"state.json.rejected", "state.json.tmp-7-3", false},
      {"state.json", "state.json", false},
      {"state.json", "state.json.rejected", false},
      {"state.json", "state.json.tmp-", false},
      {"state.json", "state.json.tmp-12", false},
      {"state.json", "state.json.tmp-12-", false},
      {"state.json", "state.json.tmp--3", false},
      {"state.json", "state.json.tmp-12-3-4", false},
      {"state.json", "state.json.tmp-12-3.bak", false},
      {"state.json", "state.json.tmp-a-3", false},
      {"state.json", "state.json.tmp-+1-3", false},
      {"state.json", "state.json.tmp-1-123456789012345678901", false},  // 21 digits
      {"state.json", "xstate.json.tmp-1-2", false},
      {"state.json", "State.json.tmp-1-2", false},
      {"state.json", "other.json.tmp-1-2", false},
      {"state.json", "state.json.TMP-1-2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " / " + c.name);
    // Only the target's file name counts, so the folder in front of it changes nothing.
    EXPECT_EQ(is_temporary_file_name(std::filesystem::path("/some/folder") / c.target, c.name), c.ours);
  }
}

// The names directly in the folder, without descending into subfolders.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

TEST(AtomicFile, RemovesOnlyOurStaleTemporaryFiles) {
  TempDir dir;
  const std::filesystem::path target = dir.path() / "state.json";
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto old = now - std::chrono::hours(1);
  struct Entry {
    const char* name;
    enum { File, Folder, Link } kind;
    std::filesystem::file_time_type modified;
    bool removed;
  };
  // The age limit is checked on both sides: one second past it is removed, thirty seconds short of
  // it is kept.
  const Entry entries[] = {
      {"state.json", Entry::File, old, false},
      {"state.json.tmp-100-0", Entry::File, old, true},
      {"state.json.tmp-100-1", Entry::File, now - STALE_TEMPORARY_FILE_AGE - std::chrono::seconds(1), true},
      // Another instance may be writing these right now.
      {"state.json.tmp-200-0", Entry::File, now, false},
      {"state.json.tmp-200-1", Entry::File, now - STALE_TEMPORARY_FILE_AGE + std::chrono::seconds(30), false},
      // A clock set back: not known to be old.
      {"state.json.tmp-300-0", Entry::File, now + std::chrono::hours(1), false},
      // Not our names, or not our files.
      {"state.json.rejected", Entry::File, old, false},
      {"state.json.rejected.tmp-100-2", Entry::File, old, false},
      {"state.json.tmp-100-3.keep", Entry::File, old, false},
      {"settings.json.tmp-100-4", Entry::File, old, false},
      {"state.json.tmp-400-0", Entry::Folder, old, false},
      {"state.json.tmp-500-0", Entry::Link, old, false},
  };
  // The link's target is old and a regular file, so only its being a link keeps the link itself.
  const std::filesystem::path outside = dir.path() / "outside";
  std::filesystem::create_directories(outside);
  write_file(outside / "linked", "the link's target");
  std::filesystem::last_write_time(outside / "linked", old);
  for (const Entry& e : entries) {
    const std::filesystem::path p = dir.path() / e.name;
    if (e.kind == Entry::File) write_file(p, "bytes of " + std::string(e.name));
    if (e.kind == Entry::Folder) {
      std::filesystem::create_directories(p);
      write_file(p / "inside", "x");
    }
    if (e.kind == Entry::Link) std::filesystem::create_symlink(outside / "linked", p);
    // Setting a link's time would follow it to the target, whose time is set above.
    if (e.kind != Entry::Link) std::filesystem::last_write_time(p, e.modified);
  }

  // Only tmp-100-0 and tmp-100-1 are both ours and old enough.
  EXPECT_EQ(remove_stale_temporary_files(target), 2u);
  // The link's target folder sits in the same folder and must stay.
  std::set<std::string> expected{"outside"};
  for (const Entry& e : entries) {
    if (!e.removed) expected.insert(e.name);
  }
  EXPECT_EQ(names_in(dir.path()), expected);
  // The link was skipped, not followed, and the folder named like a temporary file was left whole.
  EXPECT_EQ(read_file(outside / "linked"), "the link's target");
  EXPECT_EQ(read_file(dir.path() / "state.json.tmp-400-0" / "inside"), "x");

  // The rejected copy's own temporary files go with it.
  EXPECT_EQ(remove_stale_temporary_files(dir.path() / "state.json.rejected"), 1u);
  // Only that target's own temporary file is removed: state.json.tmp-* names do not match it, and
  // the rejected copy stays.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.json.rejected.tmp-100-2"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "state.json.rejected"));

  // No folder at all is nothing to do.
  EXPECT_EQ(remove_stale_temporary_files(dir.path() / "missing" / "state.json"), 0u);
}

}  // namespace
}  // namespace orbilux
