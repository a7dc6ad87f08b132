// The web-view shell as start-up sees it: one window showing the embedded
// page, the page bridge, and the hooks the program installs. This header is
// free of GTK and WebKit so that start-up and the hooks stay GTK-free; the one
// implementation (gtk_shell.cpp) is the only code that includes them.
//
// Threads: build and run a Shell on the main thread only. The AppHandle it
// gives out may be used from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "util/result.h"

namespace orbilux {

// One answer of the page server.
struct ShellAsset {
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // sent as a header when set
};

// What the shell needs of the built-in configuration, in plain values and
// functions, so that it does not depend on how the configuration stores them.
struct ShellConfig {
  // Identity.
  std::string app_name;     // "Orbilux"
  std::string version;      // "1.0.0"
  std::string identifier;   // names the web view's data and cache folders
  std::string bundle_type;  // "deb", "unknown"

  // The one window.
  std::string window_label = "main";
  std::string title;
  int inner_width = 0;   // logical pixels
  int inner_height = 0;  // logical pixels
  bool resizable = false;
  bool centered = true;
  bool visible = true;
  std::string start_path = "/index.html";
  std::string icon_png;  // the window icon's PNG bytes; empty: no icon

  // Answers a request of the page for a path of the application's origin
  // (always begins with "/"). Called on the main thread.
  std::function<ShellAsset(std::string_view path)> serve;

  // Whether the permission set grants `operation` ("group:op") to a page in
  // the window `window_label`; `local` says whether the page is at the
  // application's own origin. False for a name outside the set.
  std::function<bool(std::string_view window_label, bool local, std::string_view operation)> permitted;
};

// The window as the window-event hook sees it.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual std::string label() const = 0;
  // Whether the window is shown (minimised counts as shown; hidden does not).
  virtual bool visible() const = 0;
  virtual void hide() = 0;
  // Minimises the window, showing it minimised when it is hidden.
  virtual void minimize() = 0;
};

// A close request of the user, or the tray host that could show a hidden
// window again going away.
enum class WindowEvent { CloseRequested, TrayHostGone };

// Hooks. The setup hook runs once, on the main thread, after the window
// exists and before the event loop; an error makes run() fail with it.
using SetupHook = std::function<Result<void, std::string>(std::shared_ptr<AppHandle>)>;
// Called on the main thread; a close request is cancelled before the hook
// runs, so the hook decides what happens to the window.
using WindowEventHook = std::function<void(ShellWindow&, WindowEvent)>;
// A page call of a program command (a name without ':'). True when taken; the
// handler then replies through the call, from any thread. Main thread.
using CommandHandler = std::function<bool(CommandCall)>;
// The shell's update operations ("updater:check", ...). True when taken, as
// for commands; without one, or when it returns false, the page gets the
// "not supported" rejection.
using UpdateOperationHandler = std::function<bool(std::string_view operation, CommandCall)>;
// Runs on the main thread as the process ends on an exit request (the tray's
// quit, the page's exit) or on SIGTERM, SIGINT or SIGHUP (a logout), which end
// it as a quit does, with code 0, and before a restart starts the new program:
// the last moment to write what must last.
using ExitHook = std::function<void()>;

struct ShellOptions {
  // The WebDriver test mode (end-to-end builds only; start-up decides).
  bool automation = false;
  // A signal that closes the window as its close button does, for tests on a
  // compositor that has no input to click with (end-to-end builds only); 0:
  // none.
  int close_signal = 0;
};

class Shell {
 public:
  // Sets the toolkit's environment: make it before starting other threads.
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The handle hooks and tasks use. Valid before run(); its window requests
  // and emissions do nothing until the window exists.
  std::shared_ptr<AppHandle> handle() const;

  void set_setup_hook(SetupHook hook);
  void set_window_event_hook(WindowEventHook hook);
  void set_command_handler(CommandHandler handler);
  void set_update_operation_handler(UpdateOperationHandler handler);
  void set_exit_hook(ExitHook hook);

  // Initialises the toolkit, creates the window and its page, calls the setup
  // hook and runs the event loop. Returns an error when anything before the
  // loop fails; otherwise it does not return: the process ends with the code
  // of the exit request.
  Result<void, std::string> run(ShellConfig config, ShellOptions options = {});

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orbilux
