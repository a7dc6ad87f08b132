// The real page in the real program's 416 × 620 window, with the fonts this
// machine has: in every state the page can show, nothing scrolls either way,
// every visible control lies inside the window where a click reaches it, and
// a text cut short keeps its whole text in its title. The states are reached
// through the program: the local archive (with faults) for images, loading and
// errors, the local update host for the update banner. With larger text the
// window grows with the text scale, and every control stays reachable.
//
// With ORBILUX_TEST_SCREENSHOT_DIR set, each state's window is saved there as
// a PNG, to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "test_content.h"
#include "updater/minisign_tool.h"

namespace orbilux::app_test {
namespace {

// Long texts as the archive and the network produce them, each with a word
// longer than any line.
const std::string LONG_TITLE =
    "The outskirts of the Tarantula Nebula around NGC2070R136SuperStarClusterMosaicInInfraredLight, "
    "seen in infrared and visible light with the glowing gas and dark dust lanes that surround it";
const std::string LONG_CREDIT =
    "ESA/Hubble &amp; NASA, A. Example, B. Sample, C. Placeholder (University of Nowhere), "
    "the survey team and D. Imager; processing: ProcessingCreditWithoutAnyBreakInItAtAllAnywhereHere";
const std::string LONG_VERSION = "2.0.0-beta.1+debian-bookworm.x86-64.build-20261214";
const std::string LONG_NOTES =
    "Faster rotations and a smaller cache: NewestWallpapersFirstOrderingWithoutAnyBreakInIt "
    "as the default for every display";

enum class Listing { Unchanged, Stall, Reset };
enum class Update { None, Offered, Downloading, Failed };

struct FitCase {
  const char* name;
  bool image;         // the first rotation brings an image with a long title and credit
  Listing then;       // what the listing pages answer from then on
  bool press_next;    // Next Wallpaper pressed after that
  Update update;      // the update host's offer and what the banner went through
  bool full_preview;  // the preview keeps its whole 214 pixels
  const char* shows;  // holds once the state is on screen
};

// Names the case in test output in place of its bytes.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

const FitCase CASES[] = {
    {"NoImageYet", false, Listing::Unchanged, false, Update::None, true,
     "document.getElementById('statusText').textContent === 'Auto-change is paused'"},
    {"LongTitleAndCredit", true, Listing::Unchanged, false, Update::None, false,
     "!document.getElementById('creditRow').hidden"},
    {"LoadingWithoutImage", false, Listing::Stall, true, Update::None, true,
     "!document.getElementById('placeholderSpinner').hidden"},
    {"LoadingOverImage", true, Listing::Stall, true, Update::None, false,
     "!document.getElementById('updatingPill').hidden"},
    {"ErrorWithoutImage", false, Listing::Reset, true, Update::None, false,
     "!document.getElementById('errorBanner').hidden"},
    {"ErrorUnderImage", true, Listing::Reset, true, Update::None, false,
     "!document.getElementById('errorBanner').hidden"},
    {"UpdateOffered", true, Listing::Unchanged, false, Update::Offered, false,
     "!document.getElementById('updateBanner').hidden"},
    {"UpdateDownloading", true, Listing::Unchanged, false, Update::Downloading, false,
     "document.getElementById('installUpdateBtn').textContent === '50%'"},
    {"UpdateFailed", true, Listing::Unchanged, false, Update::Failed, false,
     "document.getElementById('installUpdateBtn').textContent === 'Retry'"},
    {"ErrorAndUpdateWithoutImage", false, Listing::Reset, true, Update::Failed, false,
     "!document.getElementById('errorBanner').hidden && "
     "document.getElementById('installUpdateBtn').textContent === 'Retry'"},
    {"ErrorAndUpdateUnderImage", true, Listing::Reset, true, Update::Failed, false,
     "!document.getElementById('errorBanner').hidden && "
     "document.getElementById('installUpdateBtn').textContent === 'Retry'"},
};

// What the page's layout looks like from inside: the window, the document's
// scroll size, every visible control's box and whether a click at its centre
// reaches it, and the texts cut short by their boxes.
constexpr const char* MEASURE = R"JS(
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  const doc = document.scrollingElement || document.documentElement;
  const controls = [...document.querySelectorAll("button, select")].filter(shown).map((e) => {
    const r = e.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { id: e.id || e.className, left: r.left, top: r.top, right: r.right, bottom: r.bottom,
             reached: hit !== null && e.contains(hit) };
  });
  // A text element is cut when its content overflows its own box (inline boxes never clip).
  const cut = [...document.querySelectorAll("main *")]
    .filter((e) => shown(e) && e.children.length === 0 && e.textContent.trim() !== "")
    .filter((e) => getComputedStyle(e).display !== "inline")
    .filter((e) => e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1)
    .map((e) => ({ id: e.id, text: e.textContent, title: e.title }));
  return { width: window.innerWidth, height: window.innerHeight,
           preview: document.getElementById("previewFrame").getBoundingClientRect().height,
           scrollWidth: doc.scrollWidth, scrollHeight: doc.scrollHeight, controls, cut };
)JS";

// The family that draws the page's text: the first of a list of usual faces
// whose advance widths match the page's stack (fonts differ in their widths).
constexpr const char* PAGE_FONT = R"JS(
  const ctx = document.createElement("canvas").getContext("2d");
  const sample = "Wallpapers shipped from Hubble Telescope 0123456789";
  const width = (family) => { ctx.font = "13px " + family; return ctx.measureText(sample).width; };
  const stack = width(getComputedStyle(document.body).fontFamily);
  for (const name of ["Segoe UI", "Inter", "Cantarell", "Noto Sans", "DejaVu Sans", "Liberation Sans"]) {
    const w = width(JSON.stringify(name) + ", monospace");
    if (w !== width("monospace") && w === stack) return name;
  }
  return "another face";
)JS";

// Paused on an hourly schedule without an image: no rotation starts by itself.
constexpr const char* PAUSED_STATE =
    R"({"settings":{"frequency":"hourly","displayScope":"allDisplays","isPaused":true},"currentImage":null,)"
    R"("currentFilePath":null,"currentContentHash":null,"nextChangeEpochSecs":null,"nextPageNumber":1,)"
    R"("recentImageIds":[],"recentContentHashes":[]})";

// Brings the program's page into a case's state: prepare() before the program
// starts, reach() once its page is up.
class FitState {
 public:
  FitState(AppEnvironment& env, const FitCase& c) : env_(env), c_(c) {}

  void prepare() {
    if (c_.image) {
      serve_long_image();
    } else {
      std::filesystem::create_directories(env_.state_file().parent_path());
      std::ofstream(env_.state_file()) << PAUSED_STATE;
    }
    offer_update(c_.update);
  }

  void reach(WebDriver& driver) {
    ASSERT_EQ(driver.wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
    if (c_.image) {
      ASSERT_EQ(driver.wait_for("document.getElementById('imageTitle').textContent === " +
                                    nlohmann::json(LONG_TITLE).dump() +
                                    " && !document.getElementById('previewImg').hidden",
                                90s),
                true)
          << driver.execute("return document.body.innerText;").dump();
    }
    answer_listing(c_.then);
    if (c_.press_next) driver.execute("document.getElementById('nextBtn').click();");
    if (c_.update != Update::None) {
      // The quiet check runs 4 s after the page has loaded.
      ASSERT_EQ(driver.wait_for("!document.getElementById('updateBanner').hidden", 30s), true);
      if (c_.update != Update::Offered)
        driver.execute("document.getElementById('installUpdateBtn').click();");
    }
    ASSERT_EQ(driver.wait_for(c_.shows, 60s), true)
        << driver.execute("return document.body.innerText;").dump();
    if (c_.then == Listing::Reset) {
      EXPECT_NE(driver.execute("return document.getElementById('errorText').textContent;")
                    .get<std::string>()
                    .find("error sending request for url (https://"),
                std::string::npos);
    }
  }

 private:
  void serve_long_image() {
    const std::string id = "heic1402a";
    for (std::uint32_t page = 1; page <= 25; ++page) {
      env_.archive().set(
          testing::listing_path(page),
          testing::ArchiveResponse::ok(testing::listing_page({{id, LONG_TITLE, 6000, 3375, ""}})));
    }
    const auto file = env_.dir() / (id + ".jpg");
    wallpaper_test::write_image(file, wallpaper_test::TestImageFormat::Jpeg, 1920, 1080, [](int x, int) {
      return x < 960 ? Rgb{180, 70, 40} : Rgb{30, 60, 150};
    });
    env_.archive().set(testing::details_path(id), testing::ArchiveResponse::ok(testing::details_page(
                                                      id, {"large"}, "Observation", LONG_CREDIT)));
    std::ifstream in(file, std::ios::binary);
    env_.archive().set(
        testing::image_path("large", id),
        testing::ArchiveResponse::ok(std::string(std::istreambuf_iterator<char>(in), {}), "image/jpeg"));
  }

  void answer_listing(Listing how) {
    if (how == Listing::Unchanged) return;
    testing::ArchiveResponse r = testing::ArchiveResponse::ok(testing::listing_page({}));
    if (how == Listing::Stall) r.stall = std::chrono::minutes(5);
    if (how == Listing::Reset) r.reset_before_head = true;
    for (std::uint32_t page = 1; page <= 25; ++page) env_.archive().set(testing::listing_path(page), r);
  }

  void offer_update(Update update) {
    if (update == Update::None) return;
    signer_ = std::make_unique<testing::MinisignTool>(env_.dir(), "test-release");
    std::string package = "!<arch>\ndebian-binary   ";
    package.resize(200000, 'p');
    const nlohmann::json offer = {{"version", "v" + LONG_VERSION},
                                  {"notes", LONG_NOTES},
                                  {"url", "https://" + update_host() + "/pkg.deb"},
                                  {"signature", signer_->sign(package, "version:" + LONG_VERSION)}};
    env_.archive().set(testing::update_check_path(),
                       testing::ArchiveResponse::ok(offer.dump(), "application/json"));
    if (update == Update::Downloading) {
      // Half the package, then nothing: the button stays at 50 %.
      env_.set_env("ORBILUX_TEST_BUNDLE_TYPE", "deb");
      testing::ArchiveResponse half = testing::ArchiveResponse::ok(package, "application/octet-stream");
      half.cut_after = package.size() / 2;
      half.cut = testing::ArchiveResponse::Cut::Stall;
      half.stall = std::chrono::minutes(5);
      env_.archive().set("/pkg.deb", half);
    }
    // Update::Failed: this copy was not installed from a package, so the install
    // is refused with a long text.
  }

  AppEnvironment& env_;
  const FitCase& c_;
  std::unique_ptr<testing::MinisignTool> signer_;
};

void save_screenshot(WebDriver& driver, const std::string& name) {
  const char* dir = std::getenv("ORBILUX_TEST_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::ofstream(std::filesystem::path(dir) / ("page-" + name + ".png"), std::ios::binary)
      << driver.screenshot();
}

class PageFitTest : public ::testing::TestWithParam<FitCase> {
 protected:
  AppEnvironment env_;
};

TEST_P(PageFitTest, FitsTheWindowWithEveryControlInside) {
  const FitCase& c = GetParam();
  FitState state(env_, c);
  state.prepare();
  WebDriver driver(env_);
  state.reach(driver);
  if (HasFatalFailure()) return;

  const std::string font = driver.execute(PAGE_FONT).get<std::string>();
  RecordProperty("page_font", font);
  std::cout << "page font: " << font << "\n";
  save_screenshot(driver, c.name);

  const nlohmann::json m = driver.execute(MEASURE);
  ASSERT_EQ(m["width"], 416) << m.dump();
  ASSERT_EQ(m["height"], 620) << m.dump();
  EXPECT_LE(m["scrollWidth"].get<double>(), 416) << m.dump();
  EXPECT_LE(m["scrollHeight"].get<double>(), 620) << m.dump();
  // The preview gives up height only where the page would not fit otherwise.
  if (c.full_preview) {
    EXPECT_EQ(m["preview"], 214) << m.dump();
  }
  ASSERT_FALSE(m["controls"].empty());
  for (const auto& control : m["controls"]) {
    SCOPED_TRACE(control.dump());
    EXPECT_GE(control["left"].get<double>(), 0);
    EXPECT_GE(control["top"].get<double>(), 0);
    EXPECT_LE(control["right"].get<double>(), 416);
    EXPECT_LE(control["bottom"].get<double>(), 620);
    EXPECT_EQ(control["reached"], true);
  }
  // A text cut short keeps its whole text in its title (the credit's title is
  // the credit alone, without its "Credit: " label). The long title is always cut.
  bool title_cut = false;
  for (const auto& cut : m["cut"]) {
    title_cut = title_cut || cut["id"] == "imageTitle";
    SCOPED_TRACE(cut.dump());
    const std::string text = cut["text"], title = cut["title"];
    EXPECT_TRUE(!title.empty() && (text == title || text == "Credit: " + title));
  }
  EXPECT_EQ(title_cut, c.image) << m.dump();
}

INSTANTIATE_TEST_SUITE_P(States, PageFitTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Larger text: the desktop's text scale (GDK_DPI_SCALE here; GNOME's Large Text
// raises the same font resolution) zooms the page, and the window grows by the
// same factor within the screen's work area; where the screen holds it
// shorter, the page scrolls. The fullest states, at each scale.
struct ScaleCase {
  const char* name;
  const char* dpi_scale;
  double scale;
  int screen_width, screen_height;
  int window_width, window_height;  // the window on the screen; 0: what the frame leaves
  bool framed;                      // a window manager frames the window
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

const ScaleCase SCALES[] = {
    {"Text100", "1", 1.0, 1280, 1024, 416, 620, false},
    {"Text125", "1.25", 1.25, 1280, 1024, 520, 775, false},
    {"Text150", "1.5", 1.5, 1280, 1024, 624, 930, false},
    {"Text150SmallScreen", "1.5", 1.5, 1280, 720, 624, 720, false},
    {"Text150SmallScreenFramed", "1.5", 1.5, 1280, 720, 624, 0, true},
};

// Every visible control with the document scrolled to it (as a scroll wheel
// brings it) and whether a click at its centre reaches it; the picture's facts
// with their heights; whether anything is cut by a box around it; and whether
// the user can scroll the document at all.
constexpr const char* REACH = R"JS(
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  const clipped = (e) => {
    const r = e.getBoundingClientRect();
    for (let a = e.parentElement; a !== null && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      if (r.left < b.left - 1 || r.top < b.top - 1 || r.right > b.right + 1 || r.bottom > b.bottom + 1) return true;
    }
    return false;
  };
  const doc = document.scrollingElement || document.documentElement;
  const fixed = (e) => ["hidden", "clip"].includes(getComputedStyle(e).overflowY);
  // Only the document scrolls, as the user can scroll it: scrollIntoView would
  // also scroll boxes whose overflow is hidden.
  const bring = (e) => {
    const r = e.getBoundingClientRect();
    window.scrollTo(0, Math.max(0, window.scrollY + r.top - (window.innerHeight - r.height) / 2));
    return e.getBoundingClientRect();
  };
  const controls = [...document.querySelectorAll("button, select, a[href]")].filter(shown).map((e) => {
    const r = bring(e);
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { id: e.id || e.className, left: r.left, top: r.top, right: r.right, bottom: r.bottom,
             reached: hit !== null && e.contains(hit), clipped: clipped(e) };
  });
  const facts = ["imageTitle", "metaRow", "creditRow"].map((id) => {
    const e = document.getElementById(id);
    const r = bring(e);
    return { id, text: e.textContent, height: r.height, top: r.top, bottom: r.bottom, clipped: clipped(e) };
  });
  window.scrollTo(0, 0);
  return { width: window.innerWidth, height: window.innerHeight,
           scrollWidth: doc.scrollWidth, scrollHeight: doc.scrollHeight,
           scrollable: !fixed(document.documentElement) && !fixed(document.body),
           preview: document.getElementById("previewFrame").getBoundingClientRect().height,
           controls, facts };
)JS";

class PageScaleFitTest : public ::testing::TestWithParam<std::tuple<ScaleCase, FitCase>> {};

TEST_P(PageScaleFitTest, GrowsWithTheTextAndKeepsEveryControlReachable) {
  const auto& [s, c] = GetParam();
  AppEnvironment env(s.screen_width, s.screen_height);
  env.set_env("GDK_DPI_SCALE", std::string(s.dpi_scale));
  std::unique_ptr<WindowManager> wm;
  if (s.framed) wm = std::make_unique<WindowManager>(env);
  FitState state(env, c);
  state.prepare();
  WebDriver driver(env);
  state.reach(driver);
  if (HasFatalFailure()) return;
  save_screenshot(driver, std::string(s.name) + "-" + c.name);

  // The window at its size, and still one the user cannot resize. A framed
  // window is a window manager's child: its frame, window and all, fits the screen.
  const nlohmann::json inner = driver.invoke("window:inner_size");
  int window_height = s.window_height;
  if (s.framed) {
    const nlohmann::json outer = driver.invoke("window:outer_size");
    ASSERT_EQ(outer["ok"], true) << outer.dump();
    EXPECT_GT(outer["value"]["height"].get<int>(), inner["value"]["height"].get<int>()) << outer.dump();
    EXPECT_LE(outer["value"]["height"].get<int>(), s.screen_height) << outer.dump();
    window_height = inner["value"]["height"].get<int>();
  } else {
    const std::vector<WindowGeometry> windows = find_windows(env.display(), "Orbilux");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front().width, s.window_width);
    EXPECT_EQ(windows.front().height, s.window_height);
    const std::optional<SizeHints> hints = size_hints(env.display(), windows.front().id);
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->has_min && hints->has_max);
    EXPECT_EQ(hints->min_width, hints->max_width);
    EXPECT_EQ(hints->min_height, hints->max_height);
  }
  EXPECT_EQ(inner, nlohmann::json(
                       {{"ok", true}, {"value", {{"width", s.window_width}, {"height", window_height}}}}));
  EXPECT_EQ(driver.invoke("window:is_resizable"), nlohmann::json({{"ok", true}, {"value", false}}));

  const nlohmann::json m = driver.execute(REACH);
  // Zoomed by the text scale, the page has the room it has at scale 1.
  EXPECT_NEAR(m["width"].get<double>(), s.window_width / s.scale, 1) << m.dump();
  EXPECT_NEAR(m["height"].get<double>(), window_height / s.scale, 1) << m.dump();
  EXPECT_LE(m["scrollWidth"].get<double>(), m["width"].get<double>()) << m.dump();
  // It scrolls only where the screen holds the window shorter.
  if (window_height == std::lround(620 * s.scale)) {
    EXPECT_LE(m["scrollHeight"].get<double>(), m["height"].get<double>()) << m.dump();
  } else {
    EXPECT_TRUE(m["scrollable"].get<bool>()) << m.dump();
  }
  EXPECT_GE(m["preview"].get<double>(), 56) << m.dump();
  ASSERT_FALSE(m["controls"].empty());
  for (const auto& control : m["controls"]) {
    SCOPED_TRACE(control.dump());
    EXPECT_GE(control["left"].get<double>(), 0);
    EXPECT_GE(control["top"].get<double>(), 0);
    EXPECT_LE(control["right"].get<double>(), m["width"].get<double>());
    EXPECT_LE(control["bottom"].get<double>(), m["height"].get<double>());
    EXPECT_EQ(control["reached"], true);
    EXPECT_EQ(control["clipped"], false);
  }
  for (const auto& fact : m["facts"]) {
    SCOPED_TRACE(fact.dump());
    EXPECT_GT(fact["height"].get<double>(), 8);
    EXPECT_GE(fact["top"].get<double>(), 0);
    EXPECT_LE(fact["bottom"].get<double>(), m["height"].get<double>());
    EXPECT_EQ(fact["clipped"], false);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, PageScaleFitTest,
                         ::testing::Combine(::testing::ValuesIn(SCALES),
                                            ::testing::Values(CASES[1], CASES[10])),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace orbilux::app_test
