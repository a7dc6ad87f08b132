/*
 * Drives the real program through a long scripted run against a local test archive and records
 * what it holds and leaves on disk at intervals. run_soak builds a Run, whose constructor fills
 * the archive with distinct pictures, details pages and 25 listing pages. Its Faults member swaps
 * a seeded random share of those answers for broken ones before the first rotation and after every
 * sample. Run::run writes a starting state file, starts the program under WebDriver and finds its
 * tray icon and window. Each rotation then asks for a new wallpaper through the page or the tray
 * and, on a spread schedule, closes and reopens the window, checks for updates, or changes
 * frequency, display scope or pause. Errors the program reports are tallied in the result, while a
 * program that cannot be driven makes the run throw.
 */
#include "soak_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "process_probe.h"
#include "sni_watcher.h"
#include "store/state_file.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux::soak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app_test::eventually;
using nlohmann::json;
using testing::ArchiveResponse;

// The listing has this many pages: page_entries deals the images round-robin over them, and
// Faults::arm re-arms each one.
constexpr std::uint32_t LISTING_PAGES = 25;

// Counts the entries directly in dir. A missing or unreadable folder gives 0, and an error partway
// stops the count at what was seen so far.
int count_entries(const fs::path& dir) {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Fields of /proc/PID/smaps_rollup summed, in KiB; 0 when unreadable.
long smaps_kib(pid_t pid, std::initializer_list<std::string_view> fields) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long sum = 0;
  // Reads whitespace-separated tokens. When a token equals a wanted field name, colon included,
  // the next token is taken as its value, so units and unwanted lines pass as ordinary keys. An
  // unreadable file yields an empty stream and a sum of 0.
  while (in >> key) {
    long value = 0;
    if (std::find(fields.begin(), fields.end(), key) != fields.end() && in >> value) sum += value;
  }
  return sum;
}

// Strips trailing newlines so that a thread's name compares equal to the process's.
std::string comm(const fs::path& file) {
  std::string name = testing::read_file(file);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string process_name(pid_t pid) { return comm("/proc/" + std::to_string(pid) + "/comm"); }

// Counts the threads of pid whose comm matches the process's own; a thread given a different name
// is not counted. The main thread's comm is the process's, so a readable live process counts at
// least 1.
int unnamed_threads(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  const std::string name = process_name(pid);
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    n += comm(it->path() / "comm") == name ? 1 : 0;
  }
  return n;
}

// Zero-pads to at least four digits: 7 gives "soak0007a" and 12345 gives "soak12345a". The 24-byte
// buffer holds any int.
std::string image_id(int i) {
  char id[24];
  std::snprintf(id, sizeof id, "soak%04da", i);
  return id;
}

std::string archive_image(int i) {
  // The third argument, i + 1, differs for each image; stock_archive rejects the set if any two
  // pictures still come out byte-identical.
  return testing::make_test_jpeg(1920, 1080, static_cast<std::uint32_t>(i) + 1, 50);
}

// The entries of listing page `page` (1 to 25) when the archive holds `count`
// images: every 25th, from the page's own number on.
std::vector<testing::ListingEntry> page_entries(std::uint32_t page, int count) {
  std::vector<testing::ListingEntry> entries;
  // Example: page 3 with count 60 starts at i = 2 and holds ids 2, 27 and 52. A page whose number
  // exceeds count gets no entries.
  for (int i = static_cast<int>(page) - 1; i < count; i += static_cast<int>(LISTING_PAGES)) {
    entries.push_back({image_id(i), "Soak galaxy " + image_id(i), 6000, 3375, ""});
  }
  return entries;
}

// The local archive with `count` images spread over the 25 listing pages;
// returns the images' bytes.
std::vector<std::string> stock_archive(testing::TestArchive& archive, int count) {
  std::vector<std::string> images;
  // Each details page offers only the "large" size, and each image path serves the bytes as
  // image/jpeg: the good answers Faults::arm later restores.
  for (int i = 0; i < count; ++i) {
    const std::string id = image_id(i);
    images.push_back(archive_image(i));
    archive.set(testing::details_path(id), ArchiveResponse::ok(testing::details_page(id, {"large"})));
    archive.set(testing::image_path("large", id), ArchiveResponse::ok(images.back(), "image/jpeg"));
  }
  // The program skips a picture whose bytes it has had lately: every image
  // must be one of its own.
  if (std::set<std::string>(images.begin(), images.end()).size() != images.size()) {
    throw std::runtime_error("the archive's test pictures repeat");
  }
  // Every page is set, including the empty ones past count.
  for (std::uint32_t p = 1; p <= LISTING_PAGES; ++p) {
    archive.set(testing::listing_path(p), ArchiveResponse::ok(testing::listing_page(page_entries(p, count))));
  }
  return images;
}

// The faults a request may meet, in turn.
class Faults {
 public:
  // Keeps references to the options and to the image bytes, which belong to the owning Run, so it
  // must not outlive them. The generator is seeded from o.seed, so a given seed and the same order
  // of calls repeat the same faults.
  Faults(const SoakOptions& o, const std::vector<std::string>& images)
      : o_(o), images_(images), rng_(o.seed) {
    // Both pictures are made once and reused by image_fault. The cut one keeps two thirds of a
    // good picture: 3000 bytes would keep 2000.
    small_image_ = testing::make_test_jpeg(1280, 720, 7, 50);
    const std::string good = testing::make_test_jpeg(1920, 1080, 99991, 50);
    cut_jpeg_ = good.substr(0, good.size() * 2 / 3);  // a complete-looking answer, a truncated scan
  }

  // Arms a fault for the next request of a share of the paths; the answer
  // after it is the good one again. Every other path gets its good answer
  // back, so that faults not met since the last arming do not pile up.
  void arm(testing::TestArchive& archive) {
    // Tallies the previous round's faults before armed_ is reset, so a fault armed but not met is
    // dropped rather than carried into the new round.
    count_met(archive);
    std::uniform_real_distribution<double> share(0, 1);
    for (std::size_t i = 0; i < images_.size(); ++i) {
      const std::string id = image_id(static_cast<int>(i));
      const std::string image = testing::image_path("large", id);
      const std::string details = testing::details_path(id);
      const ArchiveResponse good_image = ArchiveResponse::ok(images_[i], "image/jpeg");
      const ArchiveResponse good_details = ArchiveResponse::ok(testing::details_page(id, {"large"}));
      // Two independent draws: an image fault with probability fault_share, else a details fault
      // with fault_share / 3. With 0.15, about 15% of images and 0.85 × 0.05 ≈ 4.25% of details
      // pages are armed.
      if (share(rng_) < o_.fault_share) {
        archive.set_sequence(image, {image_fault(), good_image});
        archive.set(details, good_details);
        // The request count at arming; count_met treats any later request to the path as having
        // met the fault.
        armed_.emplace_back(image, archive.request_count(image));
      } else if (share(rng_) < o_.fault_share / 3) {
        archive.set(image, good_image);
        // The details fault is a bare 503 or 404, picked by the next raw draw.
        archive.set_sequence(details, {ArchiveResponse::with_status(next() % 2 ? 503 : 404), good_details});
        armed_.emplace_back(details, archive.request_count(details));
      } else {
        archive.set(image, good_image);
        archive.set(details, good_details);
      }
    }
    for (std::uint32_t p = 1; p <= LISTING_PAGES; ++p) {
      const std::string path = testing::listing_path(p);
      const ArchiveResponse good =
          ArchiveResponse::ok(testing::listing_page(page_entries(p, static_cast<int>(images_.size()))));
      // Each listing page has a fault_share chance of one 503 before its good answer.
      if (share(rng_) < o_.fault_share) {
        archive.set_sequence(path, {ArchiveResponse::with_status(503), good});
        armed_.emplace_back(path, archive.request_count(path));
      } else {
        archive.set(path, good);
      }
    }
  }

  // With probability fault_share, one of four faults picked by the next raw draw. Otherwise it
  // offers an update when offer is true and answers 204 with no body when it is false.
  ArchiveResponse update_answer(bool offer) {
    std::uniform_real_distribution<double> share(0, 1);
    if (share(rng_) < o_.fault_share) {
      switch (next() % 4) {
        case 0:
          return ArchiveResponse::with_status(500, "oops");
        case 1: {
          // Announces 400 bytes but cuts the connection at the end of a shorter body: JSON that
          // stops in the middle of a string.
          ArchiveResponse r =
              ArchiveResponse::ok(R"({"version":"v2.0.0","notes":"x","url":"https://)", "application/json");
          r.announced_length = 400;
          r.cut_after = r.body.size();
          return r;
        }
        case 2:
          return ArchiveResponse::ok("{not json", "application/json");
        default: {
          // No byte of the body is sent. The answer stalls for half of stall_ms: 1000 ms with the
          // default 2000.
          ArchiveResponse r = ArchiveResponse::ok("{}", "application/json");
          r.cut_after = 0;
          r.cut = ArchiveResponse::Cut::Stall;
          r.stall = std::chrono::milliseconds(o_.stall_ms / 2);
          return r;
        }
      }
    }
    if (!offer) return ArchiveResponse::with_status(204);
    // The package URL points at the test environment's update host.
    const json body = {{"version", "v2.0.0"},
                       {"notes", "Faster rotations"},
                       {"url", "https://" + app_test::update_host() + "/pkg.deb"},
                       {"signature", "untrusted comment: none\nRWQ="}};
    return ArchiveResponse::ok(body.dump(), "application/json");
  }

  // The armed faults that a request has met since they were armed.
  int count_met(testing::TestArchive& archive) {
    // met_ is cumulative over the run: each armed path adds 1 when its request count has risen
    // since arming. armed_ is then emptied, so a second call in a row adds nothing.
    for (const auto& [path, before] : armed_) met_ += archive.request_count(path) > before ? 1 : 0;
    armed_.clear();
    return met_;
  }

 private:
  // A raw 32-bit draw from the shared generator, reduced with a modulus to pick a fault kind.
  unsigned next() { return static_cast<unsigned>(rng_()); }

  ArchiveResponse image_fault() {
    // A 150,000-byte filler for the cut, reset and stalled cases: a third is 50,000 bytes, half
    // 75,000 and a quarter 37,500.
    const std::string some(150000, 'x');
    switch (next() % 8) {
      case 0: {  // the body cut short
        ArchiveResponse r = ArchiveResponse::ok(some, "image/jpeg");
        r.cut_after = some.size() / 3;
        return r;
      }
      case 1: {  // the connection reset in the body
        ArchiveResponse r = ArchiveResponse::ok(some, "image/jpeg");
        r.cut_after = some.size() / 2;
        r.cut = ArchiveResponse::Cut::Reset;
        return r;
      }
      case 2: {  // a stall in the body, then the end
        ArchiveResponse r = ArchiveResponse::ok(some, "image/jpeg");
        r.cut_after = some.size() / 4;
        r.cut = ArchiveResponse::Cut::Stall;
        r.stall = std::chrono::milliseconds(o_.stall_ms);
        return r;
      }
      case 3:
        return ArchiveResponse::with_status(next() % 2 ? 503 : 403, "<html>busy</html>");
      case 4:
        return ArchiveResponse::ok("<html>not a picture</html>", "image/jpeg");
      case 5:
        return ArchiveResponse::ok(cut_jpeg_, "image/jpeg");
      case 6:
        return ArchiveResponse::ok(small_image_, "image/jpeg");
      default: {  // larger than the download cap, by its head
        ArchiveResponse r = ArchiveResponse::ok("", "image/jpeg");
        // 200 << 20 announces 209,715,200 bytes, and no byte of body follows.
        r.announced_length = 200ull << 20;
        r.cut_after = 0;
        return r;
      }
    }
  }

  const SoakOptions& o_;
  const std::vector<std::string>& images_;
  // Shared by arm, update_answer and image_fault, so every draw shifts all later ones.
  std::mt19937 rng_;
  std::string small_image_, cut_jpeg_;
  // Each armed path with its request count at arming; emptied by count_met.
  std::vector<std::pair<std::string, std::size_t>> armed_;
  // The running total of armed faults met, as count_met returns it.
  int met_ = 0;
};

class Run {
 public:
  // Member order matters here. env_ is declared before images_, and images_ before faults_, so the
  // archive exists when stock_archive fills it and the bytes exist when Faults takes a reference
  // to them.
  Run(const SoakOptions& o, const std::function<void(const Sample&)>& progress)
      : o_(o),
        progress_(progress),
        images_(stock_archive(env_.archive(), o.archive_images)),
        faults_(o, images_) {}

  SoakResult run() {
    // TMPDIR, the first update answer and the state file are all set before WebDriver starts the
    // program, so it starts with them. Its temporary files then land in tmp_, where take_sample
    // looks.
    start_ = std::chrono::steady_clock::now();
    tmp_ = env_.dir() / "tmp";
    fs::create_directories(tmp_);
    env_.set_env("TMPDIR", tmp_.string());
    env_.archive().set(testing::update_check_path(), faults_.update_answer(false));
    write_first_state();

    driver_ = std::make_unique<app_test::WebDriver>(env_);
    const auto pid = driver_->app_pid();
    if (!pid) throw std::runtime_error("the program did not start under WebDriver");
    app_ = *pid;
    // Must be in place before any action, since every tray action later waits on its counter.
    install_listener();
    auto item = watcher_.wait_for_item(std::chrono::seconds(60));
    if (!item) throw std::runtime_error("the program's tray icon did not register");
    tray_ = std::make_unique<testing::SniItemClient>(*item);
    if (!eventually([&] { return window() != 0; }, 60s)) throw std::runtime_error("the window did not show");
    // Past the page's own first update check (4 s after it has loaded).
    std::this_thread::sleep_for(5s);

    // The first sample, unsettled, comes before any fault is armed or any action made.
    take_sample(false);
    faults_.arm(env_.archive());
    // With the defaults (2000 rotations, 400 cycles, 200 checks), close_and_open falls on every
    // 5th rotation and check_for_update on every 10th. Frequency changes every 25th, display every
    // 40th, pause every 150th.
    for (int r = 1; r <= o_.rotations; ++r) {
      rotate(r);
      if (due(r, o_.close_open_cycles)) close_and_open();
      if (due(r, o_.update_checks)) check_for_update();
      if (r % 25 == 0) change_frequency(r / 25);
      if (r % 40 == 0) change_display(r / 40);
      if (r % 150 == 0) toggle_pause();
      // The samples at warmup and at the last rotation wait for threads to settle. Faults are
      // re-armed after each sample, so an armed fault waits one sampling interval to be met.
      if (r % o_.sample_every == 0 || r == o_.rotations) {
        take_sample(r == o_.warmup || r == o_.rotations);
        faults_.arm(env_.archive());
      }
    }
    // Counts the last round, which no later arm would tally.
    result_.faults_met = faults_.count_met(env_.archive());
    result_.archive_requests = env_.archive().requests().size();
    result_.seconds = seconds();
    result_.program_log = testing::read_file(env_.dir() / "logs" / "webdriver.err");
    return result_;
  }

 private:
  // Whether the `count` events spread over the run fall on rotation `r`.
  bool due(int r, int count) const {
    if (count <= 0) return false;
    // Fires when r × count / rotations crosses an integer. With 2000 rotations and 400 events, r =
    // 5 goes from 1 to 2 and fires, while r = 4 stays at 0 and does not. The last firing is at r =
    // rotations, and more events than rotations fire at most once per rotation.
    const long long before = static_cast<long long>(r - 1) * count / o_.rotations;
    const long long now = static_cast<long long>(r) * count / o_.rotations;
    return now > before;
  }

  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  // A current picture already set and a schedule that never comes due: every
  // change the run sees is one it asked for.
  void write_first_state() {
    // The start picture lies in the program's cache folder, so it is one of the files
    // check_between and take_sample count.
    const fs::path cache = env_.dir() / "data" / "Orbilux" / "Wallpapers";
    fs::create_directories(cache);
    fs::create_directories(env_.state_file().parent_path());
    const fs::path picture = cache / "soakstart-00000000.jpg";
    std::ofstream(picture, std::ios::binary) << testing::make_test_jpeg(1920, 1080, 60000, 50);
    // The next change is one day (86400 s) ahead with a daily frequency, so no scheduled change
    // comes before the run makes its own.
    const json state = {
        {"settings", {{"frequency", "daily"}, {"displayScope", "allDisplays"}, {"isPaused", false}}},
        {"currentImage",
         {{"id", "soakstart"},
          {"title", "Soak start"},
          {"credit", "ESA/Hubble"},
          {"dateCaptured", nullptr},
          {"imageUrl", testing::image_url("large", "soakstart")},
          {"fallbackImageUrl", nullptr},
          {"detailsUrl", testing::details_url("soakstart")},
          {"width", 1920},
          {"height", 1080}}},
        {"currentFilePath", picture.string()},
        {"currentContentHash", nullptr},
        {"nextChangeEpochSecs", static_cast<long long>(std::time(nullptr)) + 86400},
        {"nextPageNumber", 1},
        {"recentImageIds", {"soakstart"}},
        {"recentContentHashes", json::array()}};
    // Overwrites any state file already in the environment.
    std::ofstream(env_.state_file()) << state.dump(2);
  }

  // Counts the settled announcements (isLoading false) the page receives.
  void install_listener() {
    // The script calls WebDriver's callback with true once listen resolves, or with the error's
    // text; anything but true throws.
    json ok = driver_->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      window.__soakSettled = 0;
      window.orbilux.listen("state-changed", (e) => { if (!e.payload.isLoading) window.__soakSettled++; })
        .then(() => done(true), (e) => done(String(e)));
    )JS");
    if (ok != true) throw std::runtime_error("cannot listen in the page: " + ok.dump());
  }

  // Read just before a tray action: the action has settled once the counter rises past this value.
  long settled_count() { return driver_->execute("return window.__soakSettled;").get<long>(); }

  // 0 when no such window exists; callers poll it with eventually.
  std::uint32_t window() { return bench::find_window(env_.display(), "Orbilux"); }

  void rotate(int r) {
    const bool verbose = std::getenv("ORBILUX_SOAK_VERBOSE") != nullptr;
    // With ORBILUX_SOAK_VERBOSE set, a failed rotation prints the archive requests made during it,
    // from this index on.
    const std::size_t requests_before = verbose ? env_.archive().requests().size() : 0;
    std::string error;
    // Rotations 4, 8, 12... go through the tray, which returns nothing. The error is read from
    // get_state once a settled announcement has come, waiting up to 90 s. The others call
    // next_wallpaper from the page.
    if (r % 4 == 0) {
      const long n = settled_count();
      if (!tray_->click_label("Next Wallpaper")) throw std::runtime_error("the tray's Next Wallpaper failed");
      const json got = driver_->wait_for("window.__soakSettled > " + std::to_string(n), 90s);
      if (got == false) throw std::runtime_error("no announcement after the tray's Next Wallpaper");
      const json state = driver_->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.orbilux.invoke("get_state").then(done, (e) => done({error: String(e)}));
      )JS");
      if (state.contains("errorMessage") && state["errorMessage"].is_string()) error = state["errorMessage"];
    } else {
      const json got = driver_->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.orbilux.invoke("next_wallpaper").then(done, (e) => done({rejected: String(e)}));
      )JS");
      // A rejected invoke throws, while an errorMessage in the returned state is a failed
      // rotation, counted by its text.
      if (got.contains("rejected")) throw std::runtime_error("next_wallpaper rejected: " + got.dump());
      if (got.contains("errorMessage") && got["errorMessage"].is_string()) error = got["errorMessage"];
    }
    // Every request counts as a rotation; changed_ counts only those without an error.
    ++rotations_;
    if (error.empty()) {
      ++changed_;
    } else {
      ++result_.rotation_errors[error];
      if (verbose) {
        const auto requests = env_.archive().requests();
        std::fprintf(stderr, "rotation %d failed: %s\n", r, error.c_str());
        for (std::size_t i = requests_before; i < requests.size(); ++i)
          std::fprintf(stderr, "  %s\n", requests[i].c_str());
      }
    }
    check_between();
  }

  // The cache settles to its limit once the rotation's prune has run, and
  // the state file reads back at every moment.
  void check_between() {
    const fs::path cache = env_.dir() / "data" / "Orbilux" / "Wallpapers";
    // Over CACHE_LIMIT (9), the count is polled for up to 3 s while a prune may still run. files
    // keeps the last count read, so the over-limit tally and max_cache_files both use the settled
    // figure.
    int files = count_entries(cache);
    if (files > CACHE_LIMIT) {
      eventually([&] { return (files = count_entries(cache)) <= CACHE_LIMIT; }, 3s);
      if (files > CACHE_LIMIT) ++result_.cache_over_limit;
    }
    result_.max_cache_files = std::max(result_.max_cache_files, files);
    // A state file that fails to parse is counted; the run goes on.
    if (!deserialize_persisted_state(testing::read_file(env_.state_file()))) ++result_.state_unreadable;
  }

  // A user's close: one request to the shown window, which is gone soon after
  // it. A window still shown counts the close as lost; the request is then
  // made again until the window goes, so that a long run goes on.
  void close_and_open() {
    const std::uint32_t shown = window();
    // Every open before this one waited for the window, so a missing one means the program lost
    // it.
    if (shown == 0) throw std::runtime_error("the window was not shown when its close was due");
    bench::request_close(env_.display(), shown);
    // After 5 s with the window still shown, the close counts as lost. For up to 20 s, each retry
    // then sends a new close and waits 1 s.
    if (!eventually([&] { return window() == 0; }, 5s)) {
      ++result_.closes_lost;
      const bool closed = eventually(
          [&] {
            const std::uint32_t w = window();
            if (w == 0) return true;
            bench::request_close(env_.display(), w);
            return eventually([&] { return window() == 0; }, 1s);
          },
          20s);
      if (!closed) throw std::runtime_error("the window did not close");
    }
    // Reopened from the tray menu; it must show within 20 s.
    if (!tray_->click_label("Open Orbilux")) throw std::runtime_error("the tray's Open Orbilux failed");
    if (!eventually([&] { return window() != 0; }, 20s)) throw std::runtime_error("the window did not open");
    ++close_open_;
  }

  void check_for_update() {
    // Checks 3, 7, 11... go through the tray, and even-numbered checks offer an update. Checks 0
    // to 3 are: offer by page, none by page, offer by page, none by tray. The answer's fault draw
    // uses the same generator as the archive faults.
    const bool from_tray = update_checks_ % 4 == 3;
    env_.archive().set(testing::update_check_path(), faults_.update_answer(update_checks_ % 2 == 0));
    if (from_tray) {
      const std::size_t before = env_.archive().request_count(testing::update_check_path());
      if (!tray_->click_label("Check for Updates\xE2\x80\xA6"))
        throw std::runtime_error("Check for Updates failed");
      // The tray returns nothing, so a new request to the update path within 30 s stands for the
      // check.
      if (!eventually([&] { return env_.archive().request_count(testing::update_check_path()) > before; },
                      30s)) {
        ++result_.update_errors["the page did not check after the tray's Check for Updates"];
      }
      // The answer arrives within the stall; the banner is left as it is.
      std::this_thread::sleep_for(std::chrono::milliseconds(o_.stall_ms / 2 + 200));
    } else {
      const json got = driver_->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.orbilux.invoke("check_for_update").then((v) => done({value: v}), (e) => done({rejected: String(e)}));
      )JS");
      // Rejection texts, cut to their first 80 characters, key the tally.
      if (got.contains("rejected")) ++result_.update_errors[got["rejected"].get<std::string>().substr(0, 80)];
    }
    ++update_checks_;
  }

  void change_frequency(int k) {
    // names and labels are parallel, indexed by k % 5, where k counts 25-rotation steps. r = 50
    // gives k = 2, "hourly" by the tray; r = 75 gives k = 3, "manual" by the page.
    static const char* const names[] = {"every5Minutes", "every15Minutes", "hourly", "manual", "daily"};
    static const char* const labels[] = {"Every 5 minutes", "Every 15 minutes", "Every hour", "Manual only",
                                         "Daily"};
    const int i = k % 5;
    if (k % 2 == 0) {
      const long n = settled_count();
      if (!tray_->click_label(labels[i]))
        throw std::runtime_error(std::string("tray item failed: ") + labels[i]);
      driver_->wait_for("window.__soakSettled > " + std::to_string(n), 30s);
    } else {
      driver_->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.orbilux.invoke("set_frequency", {frequency: arguments[0]}).then(done, (e) => done(String(e)));
      )JS",
                             json::array({names[i]}));
    }
  }

  void change_display(int k) {
    // k = r / 40, and odd k selects the main display. k % 4 < 2 uses the tray, so k = 1 is main by
    // tray, 2 all by page, 3 main by page and 4 all by tray. Each scope is set both ways every
    // four changes.
    const bool main = k % 2 == 1;
    if (k % 4 < 2) {
      const long n = settled_count();
      if (!tray_->click_label(main ? "Main display" : "All displays"))
        throw std::runtime_error("display item failed");
      driver_->wait_for("window.__soakSettled > " + std::to_string(n), 30s);
    } else {
      driver_->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.orbilux.invoke("set_display_scope", {scope: arguments[0]}).then(done, (e) => done(String(e)));
      )JS",
                             json::array({main ? "mainDisplay" : "allDisplays"}));
    }
  }

  void toggle_pause() {
    // Reads the counter before the click and waits up to 30 s for the announcement that follows.
    const long n = settled_count();
    if (!tray_->click_label("Pause / Resume")) throw std::runtime_error("Pause / Resume failed");
    driver_->wait_for("window.__soakSettled > " + std::to_string(n), 30s);
  }

  // Thread counts of the process tree, polled until they have stayed the same
  // for the settling time (at most 45 s).
  void settle_threads() {
    // One task count per process of the tree. A process starting or ending changes the vector's
    // length, which also counts as a change.
    auto counts = [&] {
      std::vector<int> out;
      for (pid_t pid : bench::process_tree(app_))
        out.push_back(count_entries("/proc/" + std::to_string(pid) + "/task"));
      return out;
    };
    auto last = counts();
    auto since = std::chrono::steady_clock::now();
    // Polls every 500 ms and restarts the quiet period on every change. It stops once counts have
    // held for settle_seconds (12 s by default), or 45 s after the start.
    const auto end = since + 45s;
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - since < std::chrono::seconds(o_.settle_seconds)) {
      std::this_thread::sleep_for(500ms);
      auto now = counts();
      if (now != last) {
        last = std::move(now);
        since = std::chrono::steady_clock::now();
      }
    }
  }

  void take_sample(bool settled) {
    // What a rotation has started in the background (the prune, the removal
    // of its temporary file) ends within moments.
    std::this_thread::sleep_for(1500ms);
    // Only the warmup and last samples pay for settling.
    if (settled) settle_threads();
    Sample s;
    s.rotations = rotations_;
    s.changed = changed_;
    s.close_open = close_open_;
    s.update_checks = update_checks_;
    s.seconds = seconds();
    for (pid_t pid : bench::process_tree(app_)) {
      ProcessFigures p;
      p.pid = pid;
      p.name = process_name(pid);
      p.pss_kib = bench::memory_of({pid}).pss_kib;
      // Pss_Anon plus Pss_Shmem from smaps_rollup, next to the whole PSS above.
      p.own_pss_kib = smaps_kib(pid, {"Pss_Anon:", "Pss_Shmem:"});
      p.fds = count_entries("/proc/" + std::to_string(pid) + "/fd");
      p.threads = count_entries("/proc/" + std::to_string(pid) + "/task");
      p.unnamed_threads = unnamed_threads(pid);
      // Prints a name histogram of the threads; pop_back drops comm's trailing newline.
      if (std::getenv("ORBILUX_SOAK_VERBOSE") != nullptr) {
        std::error_code tec;
        std::map<std::string, int> names;
        for (fs::directory_iterator t("/proc/" + std::to_string(pid) + "/task", tec), end; !tec && t != end;
             t.increment(tec)) {
          std::string n = testing::read_file(t->path() / "comm");
          if (!n.empty()) n.pop_back();
          ++names[n];
        }
        std::fprintf(stderr, "threads of %s:", p.name.c_str());
        for (const auto& [n, c] : names) std::fprintf(stderr, " %s×%d", n.c_str(), c);
        std::fprintf(stderr, "\n");
      }
      s.total_pss_kib += p.pss_kib;
      s.total_own_pss_kib += p.own_pss_kib;
      s.processes.push_back(std::move(p));
    }
    // Only the X server's Anonymous line, read the same way.
    s.x_server_anon_kib = smaps_kib(env_.xvfb_pid(), {"Anonymous:"});
    std::error_code ec;
    // Only the cache folder's direct entries, counted and sized without recursion.
    for (fs::directory_iterator it(env_.dir() / "data" / "Orbilux" / "Wallpapers", ec), end; !ec && it != end;
         it.increment(ec)) {
      ++s.cache_files;
      s.cache_bytes += it->file_size(ec);
    }
    // Lists every non-directory file under tmp_ and the state file's folder, except the state
    // file, relative to the environment folder.
    for (const fs::path& dir : {tmp_, env_.state_file().parent_path()}) {
      for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) || it->path() == env_.state_file()) continue;
        s.temp_files.push_back(fs::relative(it->path(), env_.dir()).string());
      }
    }
    const fs::path cache_folder = env_.dir() / "data" / "Orbilux" / "Wallpapers";
    // Counts regular files under data, config and cache. The cache folder's subtree is skipped
    // with disable_recursion_pending, and the state file is left to state_bytes.
    for (const char* sub : {"data", "config", "cache"}) {
      for (fs::recursive_directory_iterator it(env_.dir() / sub, ec), end; !ec && it != end;
           it.increment(ec)) {
        if (it->path() == cache_folder) {
          it.disable_recursion_pending();
          continue;
        }
        if (!it->is_regular_file(ec) || it->path() == env_.state_file()) continue;
        ++s.other_files;
        s.other_bytes += it->file_size(ec);
      }
    }
    const std::string state_text = testing::read_file(env_.state_file());
    s.state_bytes = state_text.size();
    auto state = deserialize_persisted_state(state_text);
    s.state_valid = static_cast<bool>(state);
    // error() is read only when parsing failed.
    if (!state) s.state_error = state.error();
    // The callback, if any, sees the sample before it is stored.
    if (progress_) progress_(s);
    result_.samples.push_back(std::move(s));
  }

  const SoakOptions& o_;
  // A reference to the caller's function, which must outlive the Run; run_soak's Run ends within
  // its call.
  const std::function<void(const Sample&)>& progress_;
  app_test::AppEnvironment env_;
  // Built with the Run, so it is in place before run() starts the program and its tray icon
  // registers.
  testing::SniWatcher watcher_;
  std::vector<std::string> images_;
  Faults faults_;
  std::unique_ptr<app_test::WebDriver> driver_;
  std::unique_ptr<testing::SniItemClient> tray_;
  // The program's pid, root of the process tree each sample reads.
  pid_t app_ = 0;
  fs::path tmp_;
  std::chrono::steady_clock::time_point start_;
  // Copied into each Sample as the totals so far.
  int rotations_ = 0, changed_ = 0, close_open_ = 0, update_checks_ = 0;
  SoakResult result_;
};

}  // namespace

// Builds the Run, which fills the archive, then runs it. A std::runtime_error from either step
// reaches the caller.
SoakResult run_soak(const SoakOptions& options, const std::function<void(const Sample&)>& progress) {
  Run run(options, progress);
  return run.run();
}

}  // namespace orbilux::soak
