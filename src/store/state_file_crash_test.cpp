// A writer killed at random moments never leaves a state file that fails to
// load: the file is always the newest or the previous whole content.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>

#include "store/state_file.h"
#include "store/test_support.h"

namespace orbilux {
namespace {

constexpr int ROUNDS = 200;

// Generation n differs from n-1 in size and content, so a torn or mixed file
// cannot pass for either.
InnerState generation(std::uint64_t n) {
  InnerState inner;
  inner.next_change_epoch_secs = n;
  inner.next_page_number = static_cast<std::uint32_t>(n % 25 + 1);
  for (std::uint64_t i = 0; i < n % 37 * 5; ++i) {
    inner.recent_image_ids.push_back("gen" + std::to_string(n) + "-" + std::string(40, 'x'));
  }
  return inner;
}

[[noreturn]] void write_generations_forever(const std::filesystem::path& path, std::uint64_t from,
                                            int report_fd) {
  for (std::uint64_t n = from;; ++n) {
    if (write_state_file(path, generation(n)).ok()) {
      if (::write(report_fd, &n, sizeof n) != sizeof n) ::_exit(3);
    }
  }
}

// A memory file system when there is one: a save then takes microseconds
// instead of an fsync's milliseconds, so the kills land in every step of it
// (open, write, flush, rename) rather than almost always inside fsync. A
// killed process loses nothing that reached the page cache either way.
std::filesystem::path crash_test_base() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

TEST(StateFileCrash, KilledWriterLeavesTheNewestOrThePreviousFile) {
  TempDir dir(crash_test_base());
  const std::filesystem::path path = dir.path() / "Orbilux" / "state.json";
  ASSERT_TRUE(write_state_file(path, generation(0)).ok());
  std::uint64_t on_disk = 0;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 3000);

  for (int round = 0; round < ROUNDS; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      write_generations_forever(path, on_disk + 1, fds[1]);
    }
    ::close(fds[1]);
    // Once the writer has finished one save, kill it at a random moment of
    // the following ones (a save takes a few milliseconds, most of it fsync).
    std::uint64_t last_reported = on_disk, n = 0;
    if (::read(fds[0], &n, sizeof n) == sizeof n) last_reported = n;
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    while (::read(fds[0], &n, sizeof n) == sizeof n) last_reported = n;
    ::close(fds[0]);

    // The generation being written when the kill came may or may not have
    // been renamed into place.
    auto read = deserialize_persisted_state(read_file(path));
    ASSERT_TRUE(read.ok()) << "round " << round << ": " << read.error();
    std::uint64_t found = read.value().next_change_epoch_secs.value_or(UINT64_MAX);
    ASSERT_TRUE(found == last_reported || found == last_reported + 1)
        << "round " << round << ": file holds generation " << found << ", last completed " << last_reported;
    EXPECT_EQ(read.value(), persisted_state_of(generation(found)));
    on_disk = found;
  }
  // The file moved on: the kills did not all land before a rename.
  EXPECT_GT(on_disk, std::uint64_t{ROUNDS});

  // The killed writers' temporary files, once old enough that no live
  // process can still be writing them, go at the next start; the file stays.
  const std::filesystem::path folder = path.parent_path();
  std::size_t leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path() == path) continue;
    ++leftovers;
    std::filesystem::last_write_time(e.path(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  AppStateParts parts;
  parts.state_path = path;
  parts.wallpaper_setter = std::make_shared<RecordingSetter>();
  TestServices services(dir.path());
  auto state =
      load_state(services, std::move(parts), [](const std::filesystem::path&) { return std::nullopt; });
  EXPECT_EQ(with_inner_state(*state, [](InnerState& in) { return persisted_state_of(in); }),
            persisted_state_of(generation(on_disk)));
  std::vector<std::filesystem::path> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{"state.json"}) << "of " << leftovers << " left by kills";
}

}  // namespace
}  // namespace orbilux
