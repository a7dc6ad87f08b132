// Whole rotations that end on real desktop services: the archive is the local
// HTTPS server, the setter is the program's own Linux setter, and the result
// is read back from an Xvfb root window and from GNOME's GSettings keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "../local_archive/rotation_fixture.h"
#include "app/program_state.h"
#include "rotation/rotation.h"
#include "wallpaper/linux/test_support.h"

namespace orbilux {
namespace {

using testing::ArchiveResponse;
using testing::details_path;
using testing::image_path;
using wallpaper_test::Rgb;
using wallpaper_test::root_pixel;

// Each channel may differ by up to 10, because JPEG compression and scaling shift a plain colour
// slightly.
bool near(const Rgb& a, const Rgb& b) { return wallpaper_test::near(a, b, 10); }

class DesktopRotationTest : public testing::RotationTest {
 protected:
  void SetUp() override {
    // The shared session is fetched before the base fixture's SetUp runs, so it already exists
    // when that setup starts.
    wallpaper_test::TestSession::get();  // keyfile GSettings and a private session bus
    testing::RotationTest::SetUp();
  }

  // Uses the platform's own setter rather than a stub, so a rotation reaches the real desktop.
  // `state_` keeps the state alive, and a later call replaces it.
  AppState& make_desktop_state() {
    AppStateParts parts;
    parts.state_path = root_ / "config" / "state.json";
    parts.cache_folder = cache_;
    parts.http_client = client_;
    parts.max_download_bytes = MAX_DOWNLOAD_BYTES;
    parts.wallpaper_setter = make_platform_wallpaper_setter();
    state_ = std::make_shared<AppState>(*services_, std::move(parts), InnerState{});
    return *state_;
  }

  // One listing entry whose image is a plain field of `colour`.
  void serve_solid_image(const std::string& id, Rgb colour) {
    // A listing with this one id only, so the rotation can pick nothing else.
    serve_listing(1, {id});
    const auto file = root_ / (id + ".jpg");
    // A 1920×1080 field of one colour: any root pixel sampled after scaling should come out near
    // that colour.
    wallpaper_test::write_image(file, wallpaper_test::TestImageFormat::Jpeg, 1920, 1080,
                                [&](int, int) { return colour; });
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The details page offers the "large" size, and the image bytes are served at that size's
    // path.
    archive_->set(details_path(id), ArchiveResponse::ok(testing::details_page(id, {"large"})));
    archive_->set(image_path("large", id), ArchiveResponse::ok(bytes, "image/jpeg"));
  }
};

TEST_F(DesktopRotationTest, X11RootShowsTheDownloadedPicture) {
  // A 640×360 screen has the same 16:9 shape as the image.
  wallpaper_test::Xvfb xvfb(640, 360);
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  // With no desktop named, the setter is left with the plain X11 root window.
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DESKTOP_SESSION");
  const Rgb colour{200, 40, 90};
  serve_solid_image("heic2001a", colour);

  StateSnapshot snap = rotate_wallpaper(make_desktop_state(), RotationTrigger::Manual);
  ASSERT_FALSE(snap.error_message) << *snap.error_message;
  ASSERT_TRUE(snap.current_image);
  EXPECT_EQ(snap.current_image->id, "heic2001a");
  // Two opposite corners and the centre together check that the picture covers the whole root.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{320, 180}, std::pair{639, 359}}) {
    auto pixel = root_pixel(xvfb.display(), x, y);
    ASSERT_TRUE(pixel) << "no root pixmap";
    EXPECT_TRUE(near(*pixel, colour))
        << x << "," << y << ": " << int(pixel->r) << " " << int(pixel->g) << " " << int(pixel->b);
  }
  // DISPLAY is cleared so that later tests do not see this Xvfb once it is gone.
  unsetenv("DISPLAY");
}

TEST_F(DesktopRotationTest, GnomeKeysNameTheNewCachedFile) {
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  serve_solid_image("heic2002a", Rgb{20, 60, 200});

  AppState& state = make_desktop_state();
  StateSnapshot snap = rotate_wallpaper(state, RotationTrigger::Manual);
  ASSERT_FALSE(snap.error_message) << *snap.error_message;
  ASSERT_TRUE(snap.current_local_file);
  std::filesystem::path file;
  // The path comes from the inner state, because the snapshot only says that a local file exists.
  with_inner_state(state, [&](InnerState& in) { file = *in.current_file_path; });
  EXPECT_EQ(file.parent_path(), cache_);
  ASSERT_TRUE(std::filesystem::exists(file));

  // Read back by a second process, as another program on the desktop would.
  const std::string uri = "'file://" + file.string() + "'\n";
  for (const char* key : {"picture-uri", "picture-uri-dark"}) {
    auto got = wallpaper_test::run_process({"gsettings", "get", "org.gnome.desktop.background", key});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, uri) << key;
  }
  auto options =
      wallpaper_test::run_process({"gsettings", "get", "org.gnome.desktop.background", "picture-options"});
  // "zoom" fills the screen with the picture while keeping its proportions.
  EXPECT_EQ(options.out, "'zoom'\n");
  unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(ProgramState, PlacesTheStateFileUnderTheConfigFolderAndLoadsIt) {
  const auto& session = wallpaper_test::TestSession::get();
  const auto config = session.dir / "create-config";
  std::filesystem::create_directories(config / "Orbilux");
  {
    std::ofstream out(config / "Orbilux" / "state.json");
    // Values that differ from the defaults (daily, mainDisplay, paused, page 7) prove that the
    // file was read rather than defaulted.
    out << R"({"settings":{"frequency":"daily","displayScope":"mainDisplay","isPaused":true},)"
        << R"("currentImage":null,"currentFilePath":null,"currentContentHash":null,"nextChangeEpochSecs":null,)"
        << R"("nextPageNumber":7,"recentImageIds":["heic0001a"],"recentContentHashes":[]})";
  }
  // The loader finds config/Orbilux/state.json through XDG_CONFIG_HOME.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  TestServices services(session.dir);
  auto loaded = load_program_state(services, nullptr, make_platform_wallpaper_setter());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  auto state = std::move(loaded).value();
  EXPECT_EQ(state->state_path, config / "Orbilux" / "state.json");
  // 104857600 bytes is 100 × 1024 × 1024.
  EXPECT_EQ(state->max_download_bytes, 104857600u);
  EXPECT_DOUBLE_EQ(state->wallpaper_setter->target_aspect_ratio(), 16.0 / 9.0);
  StateSnapshot snap = state->snapshot();
  EXPECT_EQ(snap.settings.frequency, ChangeFrequency::Daily);
  EXPECT_EQ(snap.settings.display_scope, DisplayScope::MainDisplay);
  EXPECT_TRUE(snap.settings.is_paused);
  with_inner_state(*state, [](InnerState& in) {
    EXPECT_EQ(in.next_page_number, 7u);
    EXPECT_EQ(in.recent_image_ids, std::vector<std::string>{"heic0001a"});
  });
}

}  // namespace
}  // namespace orbilux
