// The X11 root window under a private Xvfb with two RandR monitors: the root
// pixmap is read back to see what each monitor shows.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "wallpaper/linux/backends.h"
#include "wallpaper/linux/linux_wallpaper_setter.h"
#include "wallpaper/linux/test_support.h"
#include "wallpaper/linux/xcb_handles.h"

namespace orbilux {
namespace {

using wallpaper_test::Rgb;
using wallpaper_test::TestImageFormat;
using wallpaper_test::TestSession;
using wallpaper_test::Xvfb;

// What the root pixmap named by _XROOTPMAP_ID shows, and the properties themselves.
class RootReader {
 public:
  // Takes the setup's first screen, which is the only one the test's Xvfb servers have.
  explicit RootReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
  }

  // Interns with only_if_exists set, so reading never creates an atom; a property that was never
  // set reads as XCB_NONE.
  xcb_pixmap_t property(const char* name) {
    xcb_connection_t* c = c_.get();
    const XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr));
    if (atom == nullptr || atom->atom == XCB_NONE) return XCB_NONE;
    const XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen_->root, atom->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    // Four bytes are exactly one 32-bit pixmap ID; any other length counts as no pixmap.
    if (r == nullptr || xcb_get_property_value_length(r.get()) != 4) return XCB_NONE;
    return *static_cast<xcb_pixmap_t*>(xcb_get_property_value(r.get()));
  }

  // GetGeometry fails on an ID the server no longer has, so a null reply means the pixmap was
  // freed.
  bool exists(xcb_pixmap_t pixmap) {
    return take_reply(xcb_get_geometry_reply, c_.get(), xcb_get_geometry(c_.get(), pixmap)) != nullptr;
  }

  // The pixel at (x, y) of the current root pixmap (depth 24, 32 bits a pixel, LSB first here).
  Rgb pixel(int x, int y) {
    const xcb_pixmap_t pixmap = property("_XROOTPMAP_ID");
    xcb_connection_t* c = c_.get();
    const XcbReply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, x, y, 1, 1, ~0u), nullptr));
    EXPECT_NE(r.get(), nullptr);
    if (r == nullptr) return {0, 0, 0};
    const std::uint8_t* p = xcb_get_image_data(r.get());
    // With 32 bits per pixel, least significant byte first, the bytes run blue, green, red, pad.
    return Rgb{p[2], p[1], p[0]};
  }

 private:
  XcbConnectionPtr c_;
  xcb_screen_t* screen_;
};

// Allows each channel to differ by up to 6, to absorb the small changes that lossy JPEG and WebP
// and the resampling bring.
bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}

::testing::AssertionResult shows(RootReader& root, int x, int y, Rgb expected) {
  const Rgb got = root.pixel(x, y);
  if (near(got, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << x << "," << y << ") is " << int(got.r) << "," << int(got.g) << "," << int(got.b)
         << ", expected " << int(expected.r) << "," << int(expected.g) << "," << int(expected.b);
}

class X11RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test writes its images to its own folder, named after the test, inside the session's
    // temporary folder.
    dir_ = TestSession::get().dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    // A takes the server's one output, "screen", so no extra monitor is left. The screen is
    // 1280×480, so the strip below A, from y 360 to 479, belongs to no monitor.
    x_.add_monitor("A", 0, 0, 640, 360, "screen");
    x_.add_monitor("B", 640, 0, 640, 480);
    setenv("DISPLAY", x_.display().c_str(), 1);
    // An X11 desktop name for which the setter paints the root window.
    setenv("XDG_CURRENT_DESKTOP", "i3", 1);
  }
  std::filesystem::path image(const char* name, TestImageFormat format, Rgb left, Rgb right, int w = 1600,
                              int h = 900) {
    auto file = dir_ / name;
    // The colour changes at x = w / 2, which is column 800 for the default 1600 width.
    wallpaper_test::write_image(file, format, w, h, [&](int x, int) { return x < w / 2 ? left : right; });
    return file;
  }
  Xvfb x_{1280, 480};
  std::filesystem::path dir_;
};

const Rgb RED{220, 30, 40}, BLUE{20, 40, 200}, GREEN{30, 180, 60}, WHITE{250, 250, 250};

TEST_F(X11RootTest, AllDisplaysCoversEachMonitorCentred) {
  for (TestImageFormat format : {TestImageFormat::Png, TestImageFormat::Jpeg, TestImageFormat::WebP}) {
    // The trace shows the format's enum value (0, 1 or 2), so a failure names the format.
    SCOPED_TRACE(static_cast<int>(format));
    const auto file = image("halves", format, RED, BLUE);
    auto result = LinuxWallpaperSetter().set_wallpaper(file, DisplayScope::AllDisplays);
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    RootReader root(x_.display());
    // Both properties must name the same pixmap; the next set treats that as the sign that it may
    // free the pixmap.
    EXPECT_EQ(root.property("_XROOTPMAP_ID"), root.property("ESETROOT_PMAP_ID"));
    // A: 640×360 is 16:9 like the image: both halves whole.
    EXPECT_TRUE(shows(root, 5, 180, RED));
    EXPECT_TRUE(shows(root, 634, 180, BLUE));
    // B: 640×480 is narrower: the image is cut at both sides, still both halves.
    EXPECT_TRUE(shows(root, 645, 240, RED));
    EXPECT_TRUE(shows(root, 1275, 240, BLUE));
    // The bottom-right corner of B, to check that the crop reaches the last rows.
    EXPECT_TRUE(shows(root, 1275, 475, BLUE));
  }
}

// No monitor is marked primary at first, so MainDisplay falls to the first monitor, A.
TEST_F(X11RootTest, MainDisplayPaintsOnlyThePrimaryOrFirstMonitorAndFreesTheOldPixmap) {
  auto result = LinuxWallpaperSetter().set_wallpaper(image("green.png", TestImageFormat::Png, GREEN, GREEN),
                                                     DisplayScope::AllDisplays);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  RootReader root(x_.display());
  const xcb_pixmap_t first = root.property("_XROOTPMAP_ID");

  result = LinuxWallpaperSetter().set_wallpaper(image("red.png", TestImageFormat::Png, RED, RED),
                                                DisplayScope::MainDisplay);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  // A is the first monitor here and the only one repainted.
  EXPECT_TRUE(shows(root, 320, 180, RED));
  EXPECT_TRUE(shows(root, 960, 240, GREEN));  // the other monitor keeps what it showed
  // The first set left equal properties, so the second set killed the client holding that pixmap
  // and freed it.
  EXPECT_FALSE(root.exists(first));
  EXPECT_NE(root.property("_XROOTPMAP_ID"), first);

  x_.remove_monitor("B");
  // A monitor's primary mark is set by re-adding it with '*', so B is removed first.
  x_.add_monitor("*B", 640, 0, 640, 480);  // B becomes the primary monitor
  result = LinuxWallpaperSetter().set_wallpaper(image("white.png", TestImageFormat::Png, WHITE, WHITE),
                                                DisplayScope::MainDisplay);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  // A keeps the red from the previous picture, copied over from the old root pixmap.
  EXPECT_TRUE(shows(root, 320, 180, RED));
  EXPECT_TRUE(shows(root, 960, 240, WHITE));
}

// Under Xwayland the root window is never on screen: painting it would report
// a wallpaper nobody sees. A Wayland session of a desktop without a known
// service fails instead, naming the desktop, and leaves the root alone.
TEST_F(X11RootTest, AWaylandSessionOfAnUnknownDesktopFailsAndLeavesTheRootAlone) {
  struct Case {
    const char* session_type;
    const char* wayland_display;
    const char* current_desktop;
    const char* session_desktop;
    // The expected error text when the root must be left alone.
    std::string error;  // empty: the root is painted
  };
  const std::string only =
      " cannot be set: on Wayland, Orbilux sets it on GNOME, Cinnamon, MATE, KDE Plasma and XFCE only";
  const Case cases[] = {
      {"wayland", "wayland-1", "sway:wlroots", "sway", "the wallpaper of sway" + only},
      {"tty", "wayland-1", "", "weston", "the wallpaper of weston" + only},
      {"wayland", "", "", "", "the wallpaper of this Wayland session" + only},
      // A compositor nested in an X11 session: the X11 desktop is the one in view.
      {"x11", "wayland-1", "i3", "i3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.session_type) + " / " + c.wayland_display + " / " + c.current_desktop);
    // A fresh server for each case, so the property checks start from a root that nothing has
    // painted.
    Xvfb x(640, 360);
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("XDG_SESSION_TYPE", c.session_type, 1);
    setenv("WAYLAND_DISPLAY", c.wayland_display, 1);
    setenv("XDG_CURRENT_DESKTOP", c.current_desktop, 1);
    setenv("XDG_SESSION_DESKTOP", c.session_desktop, 1);
    // Unset, so only the variables set above describe the session to the setter.
    unsetenv("DESKTOP_SESSION");
    auto result = LinuxWallpaperSetter().set_wallpaper(image("red.png", TestImageFormat::Png, RED, RED),
                                                       DisplayScope::AllDisplays);
    RootReader root(x.display());
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().display_text();
      EXPECT_TRUE(shows(root, 320, 180, RED));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, WallpaperError::Kind::Failed);
      EXPECT_EQ(result.error().text, c.error);
      // Neither property exists, so no pixmap was ever installed on this server's root.
      EXPECT_EQ(root.property("_XROOTPMAP_ID"), static_cast<xcb_pixmap_t>(XCB_NONE));
      EXPECT_EQ(root.property("ESETROOT_PMAP_ID"), static_cast<xcb_pixmap_t>(XCB_NONE));
    }
  }
}

TEST_F(X11RootTest, UndecodableFileOrNoDisplayFails) {
  const auto bad = dir_ / "not-an-image.jpg";
  std::ofstream(bad) << "\xFF\xD8\xFF garbage";
  auto result = LinuxWallpaperSetter().set_wallpaper(bad, DisplayScope::AllDisplays);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, WallpaperError::Kind::Failed);
  // The message names JPEG, so the file reached the JPEG decoder and failed while being decoded,
  // not while its format was being detected.
  EXPECT_TRUE(result.error().text.starts_with("the wallpaper image could not be read: JPEG"))
      << result.error().text;

  const auto text = dir_ / "notes.txt";
  std::ofstream(text) << "hello";
  // Plain text matches none of the three supported formats, so it fails at format detection.
  result = LinuxWallpaperSetter().set_wallpaper(text, DisplayScope::AllDisplays);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text,
            "the wallpaper image could not be read: the image format could not be determined (not JPEG, PNG "
            "or WebP)");

  // No server listens on this display, so the connection fails and the message names the value
  // taken from DISPLAY.
  setenv("DISPLAY", ":9999", 1);
  result = LinuxWallpaperSetter().set_wallpaper(image("ok.png", TestImageFormat::Png, RED, RED),
                                                DisplayScope::AllDisplays);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "cannot open the X display :9999");
}

}  // namespace
}  // namespace orbilux
