/*
 * Starts a headless Weston for one test environment, points the program at it, and reads back what
 * it shows. The constructor makes a private runtime folder, launches Weston with its socket there,
 * and waits for that socket; with Xwayland it also waits for the X display Weston announces in its
 * log. `enter` copies the socket and that display into the environment, so it only works after the
 * constructor has returned. `shows` runs weston-debug against the same socket and folder on every
 * call.
 */
#include "weston.h"

#include <sys/stat.h>

#include <stdexcept>

namespace orbilux::app_test {

namespace {

constexpr const char* SOCKET = "wayland-orbilux";
constexpr std::string_view XWAYLAND_ANNOUNCEMENT = "xserver listening on display ";

}  // namespace

Weston::Weston(AppEnvironment& env, bool xwayland) : env_(env) {
  runtime_dir_ = (env.dir() / "runtime").string();
  std::filesystem::create_directories(runtime_dir_);
  // Wayland clients expect the runtime folder to be readable by its owner only, hence 0700.
  chmod(runtime_dir_.c_str(), 0700);
  socket_ = SOCKET;
  // Set before Weston is launched, so the environment handed to it below already carries this
  // folder.
  env.set_env("XDG_RUNTIME_DIR", runtime_dir_);
  // --debug offers the debug protocol the scene graph is read through.
  std::vector<std::string> argv{"weston",
                                "--backend=headless-backend.so",
                                "--socket=" + socket_,
                                "--no-config",
                                "--idle-time=0",
                                "--width=1280",
                                "--height=1024",
                                "--debug"};
  if (xwayland) argv.push_back("--xwayland");
  process_ = std::make_unique<ChildProcess>(argv, env.environment(), env.dir() / "logs", "weston");
  const std::filesystem::path socket_path = std::filesystem::path(runtime_dir_) / socket_;
  // The wait also ends when Weston exits, so a crash fails at once instead of after 30 s; the
  // second running check then tells a crash from a socket that appeared.
  if (!eventually([&] { return std::filesystem::exists(socket_path) || !process_->running(); }, 30s) ||
      !process_->running()) {
    throw std::runtime_error("weston did not start: " + process_->stderr_text());
  }
  if (!xwayland) return;
  // Xwayland itself starts with its first client; the display is taken now.
  if (!eventually(
          [&] {
            const std::string log = process_->stderr_text();
            const std::size_t at = log.find(XWAYLAND_ANNOUNCEMENT);
            if (at == std::string::npos) return false;
            const std::size_t start = at + XWAYLAND_ANNOUNCEMENT.size();
            // A partly written line is not taken: the display is read only once its newline is
            // there. For example, "xserver listening on display :1\n" gives ":1".
            const std::size_t end = log.find('\n', start);
            if (end == std::string::npos) return false;
            xwayland_display_ = log.substr(start, end - start);
            return true;
          },
          30s)) {
    throw std::runtime_error("weston did not start Xwayland: " + process_->stderr_text());
  }
}

void Weston::enter(AppEnvironment& env, const std::string& desktop) const {
  env.set_env("XDG_RUNTIME_DIR", runtime_dir_);
  env.set_env("WAYLAND_DISPLAY", socket_);
  env.set_env("XDG_SESSION_TYPE", std::string("wayland"));
  env.set_env("XDG_CURRENT_DESKTOP", desktop);
  // Weston has no input here: the tests close the window with SIGUSR1.
  env.set_env("ORBILUX_TEST_CLOSE_ON_SIGUSR1", std::string("1"));
  // An empty display means Weston was started without Xwayland.
  if (xwayland_display_.empty()) {
    env.set_env("GDK_BACKEND", std::string("wayland"));
    // DISPLAY is removed so that GTK cannot reach an X server and uses Wayland only.
    env.set_env("DISPLAY", std::nullopt);
  } else {
    env.set_env("GDK_BACKEND", std::string("x11"));
    env.set_env("DISPLAY", xwayland_display_);
  }
}

bool Weston::shows(const std::string& title) const {
  ChildProcess reader({"weston-debug", "scene-graph"},
                      {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_dir_}, env_.dir() / "logs",
                      "scene-graph");
  // A reader that fails or does not end within 10 s counts as showing nothing.
  if (reader.wait_exit(10s) != 0) return false;
  // A view's line: "View 0 (role xdg_toplevel, PID 1, surface ID 7, top-level
  // window 'Orbilux' of orbilux, …)"; an Xwayland window's has no " of …".
  return reader.stdout_text().find("top-level window '" + title + "'") != std::string::npos;
}

}  // namespace orbilux::app_test
