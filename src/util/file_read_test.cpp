/*
 * Tests read_regular_file, read_whole_file and open_regular_file against real files in a temporary
 * folder. Contents up to the cap come back whole. Missing paths, FIFOs, devices, folders and files
 * above the cap are refused with the matching Kind. One test reads a /proc file whose reported
 * size is 0, to show that the cap holds where the size says nothing.
 */
#include "util/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "test_files.h"

namespace orbilux {
namespace {

namespace fs = std::filesystem;
using Kind = FileReadError::Kind;

TEST(ReadRegularFile, OnlyARegularFileWithinTheCapIsRead) {
  testing::TempDir dir;
  const fs::path at = dir.path() / "state.json";
  constexpr std::uint64_t CAP = 1000;
  struct Case {
    const char* what;
    std::function<void()> make;
    std::optional<std::string> text;  // none: refused with `kind`
    Kind kind = Kind::Unreadable;
  };
  // All cases use the one path, cleared before each, so each make puts a single kind of object
  // there.
  const Case cases[] = {
      {"a small file", [&] { testing::write_file(at, "{\"a\": 1}"); }, "{\"a\": 1}"},
      {"an empty file", [&] { testing::write_file(at, ""); }, ""},
      {"a file of the cap", [&] { testing::write_file(at, std::string(CAP, 'x')); }, std::string(CAP, 'x')},
      {"a link to a file",
       [&] {
         // The link is followed, so the target's content is what is read.
         testing::write_file(dir.path() / "real", "linked");
         fs::create_symlink(dir.path() / "real", at);
       },
       "linked"},
      {"missing", [] {}, std::nullopt, Kind::Unreadable},
      {"one byte above the cap", [&] { testing::write_file(at, std::string(CAP + 1, 'x')); }, std::nullopt,
       Kind::TooLarge},
      {"a 400 MB sparse file",
       [&] {
         // The file holds no data yet reports 400 MB, so it is refused from its size before any
         // byte is read.
         testing::write_file(at, "");
         fs::resize_file(at, 400u << 20);
       },
       std::nullopt, Kind::TooLarge},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, std::nullopt, Kind::NotRegularFile},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", at); }, std::nullopt,
       Kind::NotRegularFile},
      {"a folder", [&] { fs::create_directory(at); }, std::nullopt, Kind::NotRegularFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Errors are ignored because the path may not exist, as before the first case.
    fs::remove_all(at, ec);
    c.make();
    auto read = read_regular_file(at, CAP);
    if (c.text) {
      ASSERT_TRUE(read.ok()) << read.error().description();
      EXPECT_EQ(read.value(), *c.text);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().kind, c.kind) << read.error().description();
    }
  }
  fs::remove_all(at);
  auto missing = read_regular_file(at, CAP);
  ASSERT_FALSE(missing.ok());
  // A missing file reports the system's ENOENT through io.
  EXPECT_EQ(missing.error().io.os_code(), ENOENT);
}

TEST(ReadWholeFile, ReadsAnOpenFileFromItsStartWithinTheCap) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "picture.jpg";
  testing::write_file(file, "0123456789");
  auto opened = open_regular_file(file);
  ASSERT_TRUE(opened.ok()) << opened.error().description();
  std::FILE* f = opened.value().get();
  char head[4];
  ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  // Four bytes were already read, yet each read starts from the beginning; a cap of exactly 10
  // bytes is enough.
  for (std::uint64_t cap : {10u, 11u, 1000u}) {
    auto read = read_whole_file(f, cap);
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ(std::string(read.value().begin(), read.value().end()), "0123456789");
  }
  // A cap one byte under the file's size is refused, with a text naming the cap.
  auto refused = read_whole_file(f, 9);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, Kind::TooLarge);
  EXPECT_EQ(refused.error().description(), "the file is larger than 9 bytes");
}

TEST(ReadRegularFile, AFileWhoseSizeSaysNothingIsStillCapped) {
  // /proc reports a size of 0 for a file that holds this process's arguments.
  const fs::path cmdline = "/proc/self/cmdline";
  auto whole = read_regular_file(cmdline, 1 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error().description();
  ASSERT_GT(whole.value().size(), 4u);
  EXPECT_EQ(whole.value().back(), '\0');
  // A cap one byte under the real length is refused, so the read that grows past the reported size
  // still stops at the cap.
  auto capped = read_regular_file(cmdline, whole.value().size() - 1);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().kind, Kind::TooLarge);
}

TEST(OpenRegularFile, GivesTheFileFromItsStartAndRefusesTheRest) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "picture.jpg";
  testing::write_file(file, "bytes");
  auto opened = open_regular_file(file);
  ASSERT_TRUE(opened.ok()) << opened.error().description();
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, opened.value().get()), 5u);
  EXPECT_EQ(std::string(buffer, 5), "bytes");

  const fs::path fifo = dir.path() / "fifo.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO is refused without waiting for a writer.
  auto refused = open_regular_file(fifo);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, Kind::NotRegularFile);
  EXPECT_EQ(refused.error().description(), "not a regular file");
}

}  // namespace
}  // namespace orbilux
