/*
 * Holds the shared fixtures of the Linux wallpaper tests: one temporary session with its own XDG
 * directories, a keyfile GSettings backend and a private D-Bus daemon; a runner for helper
 * programs; a virtual X server; image writers; and X11 readers. TestSession::get builds the
 * session on its first call and exports environment variables that point this process and its
 * children at it. A static owner stops the bus and deletes the directory at exit. Xvfb and
 * root_pixel let tests lay out monitors and read back the colour painted into the root pixmap.
 */
#include "wallpaper/linux/test_support.h"

#include <glib.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "image/turbojpeg_handles.h"
#include "util/file_handle.h"
#include "wallpaper/linux/xcb_handles.h"

namespace orbilux::wallpaper_test {

namespace {

// The buffer libwebp hands back is released with WebPFree.
struct WebPBufferFree {
  void operator()(std::uint8_t* buffer) const { WebPFree(buffer); }
};

// The pointers borrow from argv's strings, so argv must outlive the result. The trailing null ends
// the list for exec.
std::vector<gchar*> c_argv(const std::vector<std::string>& argv) {
  std::vector<gchar*> out;
  for (const auto& a : argv) out.push_back(const_cast<gchar*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts argv with its stdout on a pipe; returns the pid and reads one line.
int spawn_reading_line(const std::vector<std::string>& argv, std::string* line) {
  auto args = c_argv(argv);
  GPid pid = 0;
  gint out_fd = -1;
  g_autoptr(GError) error = nullptr;
  // DO_NOT_REAP_CHILD leaves the child's exit for stop's waitpid to collect.
  if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                nullptr, nullptr, &pid, nullptr, &out_fd, nullptr, &error)) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + error->message);
  }
  line->clear();
  char c = 0;
  while (read(out_fd, &c, 1) == 1 && c != '\n') *line += c;
  close(out_fd);
  return pid;
}

// A pid of 0 or less, as in an owner whose bus never started, is ignored. Waiting after SIGTERM
// collects the child so it does not stay as a zombie.
void stop(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

struct SessionOwner {
  TestSession session;
  int bus_pid = -1;
  // The bus is stopped before its session directory is removed.
  ~SessionOwner() {
    stop(bus_pid);
    std::error_code ec;
    std::filesystem::remove_all(session.dir, ec);
  }
};

}  // namespace

const TestSession& TestSession::get() {
  // A function-local static is initialised once, even with several threads calling. The inner
  // static o is destroyed at exit, which runs SessionOwner's cleanup.
  static SessionOwner* owner = [] {
    static SessionOwner o;
    char tmpl[] = "/tmp/orbilux-wallpaper-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    o.session.dir = tmpl;
    for (const char* sub : {"config", "data", "cache"})
      std::filesystem::create_directories(o.session.dir / sub);
    setenv("XDG_CONFIG_HOME", (o.session.dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (o.session.dir / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (o.session.dir / "cache").c_str(), 1);
    // The keyfile backend stores settings in a file under the config directory set above instead
    // of the user's real store.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    // With --print-address=1 the daemon writes its address as one line on stdout, which
    // spawn_reading_line captures.
    o.bus_pid = spawn_reading_line({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                   &o.session.bus_address);
    if (o.session.bus_address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    // Exported so this process's bus calls and the gsettings child processes use the private bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", o.session.bus_address.c_str(), 1);
    return &o;
  }();
  return owner->session;
}

ProcessResult run_process(const std::vector<std::string>& argv) {
  auto args = c_argv(argv);
  g_autofree gchar* out = nullptr;
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  ProcessResult result;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                    &error)) {
    // When the spawn fails, exit_code keeps ProcessResult's default and err holds GLib's message.
    result.err = error->message;
    return result;
  }
  result.out = out != nullptr ? out : "";
  result.err = err != nullptr ? err : "";
  // A child ended by a signal gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Xvfb::Xvfb(int width, int height) {
  std::string number;
  // -displayfd 1 makes Xvfb print its display number on stdout once it is ready, so the first line
  // is that number. The screen has depth 24.
  pid_ = spawn_reading_line({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                             std::to_string(width) + "x" + std::to_string(height) + "x24"},
                            &number);
  if (number.empty()) throw std::runtime_error("Xvfb gave no display number");
  // "99" becomes ":99".
  display_ = ":" + number;
}

Xvfb::~Xvfb() { stop(pid_); }

void Xvfb::add_monitor(const std::string& name, int x, int y, int w, int h, const std::string& output) {
  // The geometry is width/mm x height/mm + x + y with millimetre sizes of 0. For w 800, h 600, x
  // 0, y 0 it is "800/0x600/0+0+0".
  auto r = run_process(
      {"xrandr", "--display", display_, "--setmonitor", name,
       std::to_string(w) + "/0x" + std::to_string(h) + "/0+" + std::to_string(x) + "+" + std::to_string(y),
       output});
  if (r.exit_code != 0) throw std::runtime_error("xrandr --setmonitor failed: " + r.err);
}

void Xvfb::remove_monitor(const std::string& name) {
  auto r = run_process({"xrandr", "--display", display_, "--delmonitor", name});
  if (r.exit_code != 0) throw std::runtime_error("xrandr --delmonitor failed: " + r.err);
}

void write_image(const std::filesystem::path& file, TestImageFormat format, int width, int height,
                 const std::function<Rgb(int, int)>& colour) {
  // Pixels are packed as RGB, 3 bytes each, rows top to bottom. The cast makes the size a size_t
  // product.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  std::vector<std::uint8_t> bytes;
  if (format == TestImageFormat::Png) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng take packed rows of width × 3 bytes.
    if (!png_image_write_to_file(&png, file.c_str(), 0, rgb.data(), 0, nullptr))
      throw std::runtime_error("png write");
    return;
  }
  if (format == TestImageFormat::Jpeg) {
    const TurboJpegPtr tj(tjInitCompress());
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows of width × 3 bytes. 4:4:4 subsampling and quality 95 keep colours
    // close to the source for tolerant comparisons.
    const int rc =
        tjCompress2(tj.get(), rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    const TurboJpegBuffer owned(jpeg);  // also owed when the call failed
    if (rc != 0) throw std::runtime_error("jpeg write");
    bytes.assign(jpeg, jpeg + size);
  } else {
    std::uint8_t* webp = nullptr;
    // Lossless encoding keeps every pixel value exactly. The stride is width × 3.
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &webp);
    const std::unique_ptr<std::uint8_t, WebPBufferFree> owned(webp);
    if (size == 0) throw std::runtime_error("webp write");
    bytes.assign(webp, webp + size);
  }
  const FilePtr f(std::fopen(file.c_str(), "wb"));
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    throw std::runtime_error("write");
}

XConnection::XConnection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
XConnection::~XConnection() { xcb_disconnect(c); }
bool XConnection::ok() const { return xcb_connection_has_error(c) == 0; }
// The root window of the connection's first screen.
xcb_window_t XConnection::root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t XConnection::atom(const char* name) const {
  const XcbReply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
  return r != nullptr ? r->atom : XCB_NONE;
}

std::string XConnection::text_property(xcb_window_t w, xcb_atom_t property) const {
  const XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  if (r == nullptr) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

// Reads one pixel of the pixmap named by _XROOTPMAP_ID on the root window. Returns nullopt when
// there is no connection, no property or no image.
std::optional<Rgb> root_pixel(const std::string& display, int px, int py) {
  XConnection x(display);
  if (!x.ok()) return std::nullopt;
  std::optional<Rgb> result;
  const xcb_atom_t atom = x.atom("_XROOTPMAP_ID");
  if (atom == XCB_NONE) return result;
  const XcbReply<xcb_get_property_reply_t> prop(
      xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, x.root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
  // The property must hold exactly one 4-byte pixmap id.
  if (prop == nullptr || xcb_get_property_value_length(prop.get()) != 4) return result;
  const auto pixmap = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(prop.get()));
  const XcbReply<xcb_get_image_reply_t> img(
      xcb_get_image_reply(x.c,
                          xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<std::int16_t>(px),
                                        static_cast<std::int16_t>(py), 1, 1, ~0u),
                          nullptr));
  if (img != nullptr) {
    const std::uint8_t* p = xcb_get_image_data(img.get());
    // The first three bytes are taken as blue, green, red, the order of a 24-bit pixel stored in
    // 32 bits on a little-endian server.
    result = Rgb{p[2], p[1], p[0]};
  }
  return result;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  // Each channel may differ by at most tolerance. With tolerance 2, (10,10,10) is near (12,8,10).
  auto d = [&](int u, int v) { return std::abs(u - v) <= tolerance; };
  return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b);
}

}  // namespace orbilux::wallpaper_test
