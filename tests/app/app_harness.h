// End-to-end harness for the real program: a private desktop for each test
// (Xvfb, the process's private D-Bus session, fresh HOME and XDG folders, the
// local HTTPS archive), the program started as a child process, a WebDriver
// client (WebKitWebDriver) that drives the program's real page, a plain HTTP
// server on loopback that plays a foreign origin, and X11 read-backs.
//
// Tests in tests/app/*_test.cpp use it; the program is the end-to-end build
// (ORBILUX_TEST_HOOKS=ON) of the same tree. Used from the test's own thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_archive.h"
#include "test_files.h"
#include "wallpaper/linux/test_support.h"

namespace orbilux::app_test {

using namespace std::chrono_literals;
using wallpaper_test::Rgb;

// The program under test.
std::filesystem::path app_binary();

// A child process with its standard output and error in files.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log_dir, const std::string& name);
  ~ChildProcess();  // ends the process (SIGTERM, then SIGKILL) unless it has ended
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal for a signal) once it has ended; nullopt when
  // it still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path out_, err_;
};

// The update host of the build's endpoint; the local archive serves it too.
std::string update_host();

// One test's desktop: Xvfb, a temporary HOME with XDG folders, the local
// archive and the environment the program gets.
class AppEnvironment {
 public:
  explicit AppEnvironment(int screen_width = 1280, int screen_height = 1024);
  ~AppEnvironment();

  const std::string& display() const { return xvfb_->display(); }
  pid_t xvfb_pid() const { return xvfb_->pid(); }
  const std::filesystem::path& dir() const { return dir_.path(); }
  testing::TestArchive& archive() { return *archive_; }
  std::filesystem::path state_file() const { return dir() / "config" / "Orbilux" / "state.json"; }

  // Sets (or with nullopt removes) a variable of the program's environment.
  void set_env(const std::string& name, std::optional<std::string> value) {
    overrides_[name] = std::move(value);
  }
  std::vector<std::string> environment() const;

  // Serves one listing entry `id` ("Galaxy <id>") whose image is a plain
  // field of `colour`, on every listing page.
  void serve_solid_image(const std::string& id, Rgb colour);

  // Starts the program directly (no WebDriver).
  std::unique_ptr<ChildProcess> start_app(const std::vector<std::string>& args = {},
                                          const std::string& name = "app");

 private:
  // With ORBILUX_APP_TEST_KEEP_FAILED set to a folder, a failed test's folder
  // (the programs' logs, the state file, the archive's requests) is copied
  // there before it is removed.
  void keep_if_failed();

  testing::TempDir dir_;  // removed last, after the archive and the X server
  std::unique_ptr<wallpaper_test::Xvfb> xvfb_;
  std::unique_ptr<testing::TestArchive> archive_;
  std::map<std::string, std::optional<std::string>> overrides_;
  int launches_ = 0;
};

// The child processes of `parent` (from /proc).
std::vector<pid_t> child_processes(pid_t parent);
// The file a process runs (its /proc/PID/exe link); empty when unreadable.
std::filesystem::path process_executable(pid_t pid);
// The web processes of the program `app` (its children running WebKit's
// web-process program).
std::vector<pid_t> web_processes(pid_t app);

// A WebDriver session on the program's page: WebKitWebDriver starts the
// program (`binary`, the build's own unless given) with "--automation" in the
// environment's settings.
class WebDriver {
 public:
  explicit WebDriver(AppEnvironment& env, std::filesystem::path binary = app_binary());
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Runs `script` as a function body in the page; returns its value.
  nlohmann::json execute(const std::string& script, nlohmann::json args = nlohmann::json::array());
  // Runs `script` with a callback as its last argument; returns what it passes.
  nlohmann::json execute_async(const std::string& script, nlohmann::json args = nlohmann::json::array());
  // Calls the page's window.orbilux.invoke; returns {"ok": true, "value": ...}
  // or {"ok": false, "error": "..."}.
  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object());
  // Evaluates `expression` until it is truthy or `timeout` passes; returns
  // its last value.
  nlohmann::json wait_for(const std::string& expression, std::chrono::milliseconds timeout = 20s);
  // The address of the page.
  std::string url();
  // The window's content as the web view paints it: PNG bytes.
  std::string screenshot();
  // The program's process (the driver's child), when it runs.
  std::optional<pid_t> app_pid() const;
  // What the driver and the program it started wrote to standard error.
  std::string stderr_text() const { return driver_->stderr_text(); }

 private:
  nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body);

  std::filesystem::path binary_;
  std::unique_ptr<ChildProcess> driver_;
  int port_ = 0;
  std::string session_;
};

// A plain HTTP server on 127.0.0.1 that plays a foreign origin: it answers
// every request with a small page (or a PNG for paths ending in ".png") and
// counts the requests it gets.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t request_count() const { return requests_.load(); }

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

// A window manager (openbox) on the environment's display, ended with the
// object. Ready when made: it has announced itself on the root window.
class WindowManager {
 public:
  explicit WindowManager(AppEnvironment& env);

 private:
  std::unique_ptr<ChildProcess> process_;
};

// --- X11 read-backs ---------------------------------------------------------

struct WindowGeometry {
  std::uint32_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// The viewable top-level windows titled `title` (WM_NAME / _NET_WM_NAME).
std::vector<WindowGeometry> find_windows(const std::string& display, const std::string& title);

struct SizeHints {
  bool has_min = false, has_max = false;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};
// The window's WM_NORMAL_HINTS.
std::optional<SizeHints> size_hints(const std::string& display, std::uint32_t window);

// Whether a window manager has taken `window` in and shows it: viewable, in a
// frame of the manager's (no longer a child of the root) and in the normal
// state (WM_STATE). Only then does the window have a close button to click.
bool managed_by_wm(const std::string& display, std::uint32_t window);

// Closes `window` the way a click on its close button does: asks the window
// manager with _NET_CLOSE_WINDOW (as a pager or a taskbar does), and the
// manager sends the program WM_DELETE_WINDOW with the time of the request. A
// manager acts only on the windows it manages: wait for managed_by_wm first,
// or the request is dropped. Sent once; never repeated.
void request_close_through_wm(const std::string& display, std::uint32_t window);

// The colour of the root window's background picture (_XROOTPMAP_ID) at (x, y).
using wallpaper_test::root_pixel;
// The app tests' colour match: 12 per channel unless a test says otherwise.
inline bool near(const Rgb& a, const Rgb& b, int tolerance = 12) {
  return wallpaper_test::near(a, b, tolerance);
}

// Polls `condition` every 100 ms until it holds or `timeout` passes.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace orbilux::app_test
