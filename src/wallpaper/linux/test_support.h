// Test support for the Linux wallpaper tests: a private session environment for
// the test process (keyfile GSettings and XDG folders in a temporary folder, a
// private D-Bus session bus), private Xvfb servers, child processes without a
// shell, small image files, and readers of what an X server shows. Used from
// the test's own thread.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbilux::wallpaper_test {

// Sets up once per process, on first use: a temporary folder as XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_CACHE_HOME, GSETTINGS_BACKEND=keyfile, and a private
// dbus-daemon as DBUS_SESSION_BUS_ADDRESS. Torn down at exit.
struct TestSession {
  std::filesystem::path dir;
  std::string bus_address;
  static const TestSession& get();
};

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
// Runs argv (argv[0] looked up in PATH) with the process's environment.
ProcessResult run_process(const std::vector<std::string>& argv);

// An Xvfb server of its own, with one screen of width × height at depth 24.
class Xvfb {
 public:
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }
  int pid() const { return pid_; }
  // xrandr --setmonitor NAME W/0xH/0+X+Y OUTPUT (a '*' before NAME marks it
  // primary). The first monitor should take the server's one output, "screen",
  // or the server keeps a monitor of its own for it.
  void add_monitor(const std::string& name, int x, int y, int w, int h, const std::string& output = "none");
  void remove_monitor(const std::string& name);

 private:
  int pid_ = -1;
  std::string display_;
};

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
enum class TestImageFormat { Png, Jpeg, WebP };
// Writes an image whose pixel (x, y) is colour(x, y).
void write_image(const std::filesystem::path& file, TestImageFormat format, int width, int height,
                 const std::function<Rgb(int, int)>& colour);

// A client connection to `display`, closed with the object; check ok() first.
struct XConnection {
  xcb_connection_t* c;
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  bool ok() const;
  xcb_window_t root() const;
  xcb_atom_t atom(const char* name) const;  // XCB_NONE when it cannot be interned
  // The property's bytes as text; empty when `w` lacks it.
  std::string text_property(xcb_window_t w, xcb_atom_t property) const;
};

// The colour the root pixmap (_XROOTPMAP_ID) shows at (x, y) on a depth-24
// screen; none when the server, the property or the image cannot be read.
std::optional<Rgb> root_pixel(const std::string& display, int x, int y);
// Whether every channel of `a` and `b` differs by at most `tolerance`.
bool near(const Rgb& a, const Rgb& b, int tolerance);

}  // namespace orbilux::wallpaper_test
