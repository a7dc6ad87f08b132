// One whole rotation against the local HTTPS archive with a 24-megapixel
// image, beside the same run's cost of the download alone and of the intake
// alone. The pipeline's own overhead (refill, details page, state sections,
// the state file) is what remains of the rotation after those two; the goal
// is under 10% of their sum. Figures, never pass/fail.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "cache/cache_intake.h"
#include "hubble/download.h"
#include "platform/http_client.h"
#include "rotation/image_fetch.h"
#include "rotation/rotation.h"
#include "store/app_state.h"
#include "store/inner_state.h"
#include "store/test_support.h"
#include "test_archive.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux {
namespace {

using Clock = std::chrono::steady_clock;

class NoopSetter : public WallpaperSetter {
 public:
  Result<void, WallpaperError> set_wallpaper(const std::filesystem::path&, DisplayScope) const override {
    return Ok{};
  }
  double target_aspect_ratio() const override { return 16.0 / 9.0; }
};

struct Bench {
  testing::TempDir temp;  // removed last
  const std::filesystem::path root = temp.path();
  TestServices services{root / "tmp"};
  std::unique_ptr<testing::TestArchive> archive;
  std::shared_ptr<HttpClient> client;
  std::string jpeg;

  Bench() {
    std::filesystem::create_directories(root / "tmp");
    archive = std::make_unique<testing::TestArchive>(root);
    client = HttpClient::create(archive->client_config()).value();
    jpeg = testing::make_test_jpeg(6000, 4000, 1, 90, 40);
    archive->set(
        testing::listing_path(1),
        testing::ArchiveResponse::ok(testing::listing_page({{"heic2401a", "Galaxy", 6000, 4000, ""}})));
    archive->set(testing::details_path("heic2401a"),
                 testing::ArchiveResponse::ok(testing::details_page("heic2401a", {"large", "wallpaper5"})));
    archive->set(testing::image_path("large", "heic2401a"), testing::ArchiveResponse::ok(jpeg, "image/jpeg"));
  }
  ~Bench() { archive.reset(); }
};

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void BM_RotationBesideDownloadAndIntake(benchmark::State& st) {
  Bench b;
  const auto cache = b.root / "cache";
  auto setter = std::make_shared<NoopSetter>();
  double download_ms = 0, intake_ms = 0, rotation_ms = 0, pooled_ms = 0;
  for (auto _ : st) {
    // The download alone.
    auto t = Clock::now();
    auto temp =
        download_to_temp_file(*b.client, testing::image_url("large", "heic2401a"), 104857600, b.root / "tmp");
    download_ms += ms_since(t);
    if (!temp) {
      st.SkipWithError("download failed");
      break;
    }
    // The intake alone (checks, hash, preview, copy into the cache).
    t = Clock::now();
    auto imported = import_to_cache(cache, *temp, "heic2401a");
    intake_ms += ms_since(t);
    if (!imported) {
      st.SkipWithError("intake failed");
      break;
    }
    std::filesystem::remove(*temp);
    std::filesystem::remove(imported->path);

    // A whole rotation from an empty queue: listing page, details page,
    // download, intake, setter, final section and state file.
    AppStateParts parts;
    parts.state_path = b.root / "config" / "state.json";
    parts.cache_folder = cache;
    parts.http_client = b.client;
    parts.wallpaper_setter = setter;
    AppState state(b.services, std::move(parts), InnerState{});
    t = Clock::now();
    auto pooled = download_image(state, testing::image_url("large", "heic2401a"), "heic2401a");
    pooled_ms += ms_since(t);
    if (pooled) std::filesystem::remove(pooled->path);
    t = Clock::now();
    StateSnapshot snap = rotate_wallpaper(state, RotationTrigger::Manual);
    rotation_ms += ms_since(t);
    if (snap.error_message) {
      st.SkipWithError(snap.error_message->c_str());
      break;
    }
  }
  const double n = static_cast<double>(st.iterations());
  if (n > 0) {
    st.counters["download_ms"] = download_ms / n;
    st.counters["intake_ms"] = intake_ms / n;
    st.counters["rotation_ms"] = rotation_ms / n;
    st.counters["pooled_ms"] = pooled_ms / n;
    st.counters["overhead_pct"] = 100.0 * (rotation_ms - download_ms - intake_ms) / (download_ms + intake_ms);
  }
  st.counters["image_MB"] = static_cast<double>(b.jpeg.size()) / 1048576.0;
}
BENCHMARK(BM_RotationBesideDownloadAndIntake)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace orbilux
