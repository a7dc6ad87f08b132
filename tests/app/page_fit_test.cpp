// The real page in the real program's 416 × 620 window, with the fonts this
// machine has: in every state the page can show, nothing scrolls either way,
// every visible control lies inside the window where a click reaches it, and
// a text cut short keeps its whole text in its title. The states are reached
// through the program: the local archive (with faults) for images, loading and
// errors, the local update host for the update banner.
//
// With ORBILUX_TEST_SCREENSHOT_DIR set, each state's window is saved there as
// a PNG, to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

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

class PageFitTest : public ::testing::TestWithParam<FitCase> {
 protected:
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

  void save_screenshot(WebDriver& driver) {
    const char* dir = std::getenv("ORBILUX_TEST_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    std::ofstream(std::filesystem::path(dir) / (std::string("page-") + GetParam().name + ".png"),
                  std::ios::binary)
        << driver.screenshot();
  }

  AppEnvironment env_;
  std::unique_ptr<testing::MinisignTool> signer_;
};

TEST_P(PageFitTest, FitsTheWindowWithEveryControlInside) {
  const FitCase& c = GetParam();
  if (c.image) {
    serve_long_image();
  } else {
    std::filesystem::create_directories(env_.state_file().parent_path());
    std::ofstream(env_.state_file()) << PAUSED_STATE;
  }
  offer_update(c.update);

  WebDriver driver(env_);
  ASSERT_EQ(driver.wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
            true);
  if (c.image) {
    ASSERT_EQ(driver.wait_for("document.getElementById('imageTitle').textContent === " +
                                  nlohmann::json(LONG_TITLE).dump() +
                                  " && !document.getElementById('previewImg').hidden",
                              90s),
              true)
        << driver.execute("return document.body.innerText;").dump();
  }
  answer_listing(c.then);
  if (c.press_next) driver.execute("document.getElementById('nextBtn').click();");
  if (c.update != Update::None) {
    // The quiet check runs 4 s after the page has loaded.
    ASSERT_EQ(driver.wait_for("!document.getElementById('updateBanner').hidden", 30s), true);
    if (c.update != Update::Offered) driver.execute("document.getElementById('installUpdateBtn').click();");
  }
  ASSERT_EQ(driver.wait_for(c.shows, 60s), true) << driver.execute("return document.body.innerText;").dump();
  if (c.then == Listing::Reset) {
    EXPECT_NE(driver.execute("return document.getElementById('errorText').textContent;")
                  .get<std::string>()
                  .find("error sending request for url (https://"),
              std::string::npos);
  }

  const std::string font = driver.execute(PAGE_FONT).get<std::string>();
  RecordProperty("page_font", font);
  std::cout << "page font: " << font << "\n";
  save_screenshot(driver);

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

}  // namespace
}  // namespace orbilux::app_test
