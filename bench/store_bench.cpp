// The state file's writer and reader with full histories, and the page's
// state payload with a typical preview.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "sample_image.h"
#include "store/app_state.h"
#include "store/history.h"
#include "store/state_file.h"
#include "store/test_support.h"
#include "test_files.h"

namespace orbilux {
namespace {

// A state with both histories full: 200 ids and 200 SHA-256 hashes.
InnerState full_inner(const std::filesystem::path& current_file) {
  InnerState inner;
  inner.settings = {ChangeFrequency::Hourly, DisplayScope::AllDisplays, false};
  inner.current_image = testing::sample_image();
  inner.current_file_path = current_file;
  inner.current_content_hash = std::string(64, 'f');
  inner.next_change_epoch_secs = 1765650000;
  inner.next_page_number = 7;
  for (std::size_t i = 0; i < RECENT_HISTORY_LIMIT; ++i) {
    inner.recent_image_ids.push_back("potw" + std::to_string(1800 + i) + "a");
    std::string hash = std::to_string(i * 2654435761u);
    hash.resize(64, 'c');
    inner.recent_content_hashes.push_back(hash);
  }
  return inner;
}

// The whole save: text, temporary file, fsync, rename (disk-bound).
void BM_SaveState(benchmark::State& st) {
  const testing::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  InnerState inner = full_inner(dir / "current.jpg");
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto r = write_state_file(dir / "state.json", inner);
    if (!r.ok()) st.SkipWithError(r.error().c_str());
  }
  bytes = std::filesystem::file_size(dir / "state.json");
  st.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond)->Iterations(50);

// The CPU part of a save: the pretty text of the eight keys.
void BM_SerializePersistedState(benchmark::State& st) {
  InnerState inner = full_inner("/home/user/.local/share/Orbilux/Wallpapers/heic2007a-0123abcd.jpg");
  for (auto _ : st) {
    auto text = serialize_persisted_state(persisted_state_of(inner));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SerializePersistedState)->Unit(benchmark::kMicrosecond);

// Reading the file's text back into the start-up state (strict reader, page
// clamp), without the file system.
void BM_ParseStateFile(benchmark::State& st) {
  InnerState inner = full_inner("/home/user/.local/share/Orbilux/Wallpapers/heic2007a-0123abcd.jpg");
  std::string text = serialize_persisted_state(persisted_state_of(inner)).value();
  for (auto _ : st) {
    InnerState read = inner_state_from_file(text);
    benchmark::DoNotOptimize(read);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_ParseStateFile)->Unit(benchmark::kMicrosecond);

// The whole start-up read: the file from disk, the strict reader, the checks.
// The recorded wallpaper file is absent, so no preview is decoded (that cost
// is the cache's, measured by its own benchmarks).
void BM_LoadState(benchmark::State& st) {
  const testing::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  InnerState inner = full_inner(dir / "absent.jpg");
  if (!write_state_file(dir / "state.json", inner).ok()) st.SkipWithError("cannot write");
  auto no_preview = [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; };
  const TestServices services(dir);
  for (auto _ : st) {
    AppStateParts parts;
    parts.state_path = dir / "state.json";
    auto state = load_state(services, std::move(parts), no_preview);
    benchmark::DoNotOptimize(state);
  }
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMicrosecond);

// The page's payload with a 40 KB preview data URL.
void BM_SerializeStateSnapshot(benchmark::State& st) {
  InnerState inner = full_inner("/home/user/.local/share/Orbilux/Wallpapers/heic2007a-0123abcd.jpg");
  std::string preview = "data:image/jpeg;base64,";
  while (preview.size() < 40 * 1024)
    preview += "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRof";
  inner.current_preview = std::make_shared<const std::string>(preview);
  StateSnapshot snapshot = state_snapshot(inner);
  std::size_t size = 0;
  for (auto _ : st) {
    std::string json = serialize_state_snapshot(snapshot);
    size = json.size();
    benchmark::DoNotOptimize(json);
  }
  st.counters["json_bytes"] = static_cast<double>(size);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * size));
}
BENCHMARK(BM_SerializeStateSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbilux
