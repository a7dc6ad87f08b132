// The GTK/WebKitGTK side of the shell, shared by its source files: the window,
// the web view, the page server, the page bridge and the self-restart.
// Internal to src/shell.
//
// Threads: everything here runs on the main (GTK) thread, except
// run_on_main(), which any thread may call, and the handle's members.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/glib_handles.h"
#include "shell/page_recovery.h"
#include "shell/shell.h"

namespace orbilux {

// Runs `fn` on the main thread: at once when called there, else soon after
// from the main loop.
void run_on_main(std::function<void()> fn);

// After window or page activity: gives the C heap's free pages back once the
// main loop has been quiet for a few seconds. Main thread.
void release_heap_when_quiet();

// Ends the process with `code`. Nothing of the program's own runs after it:
// no exit handlers, no destructors (tasks are detached and state is written
// as it changes).
[[noreturn]] void exit_process(int code);

class Shell::Impl : public std::enable_shared_from_this<Shell::Impl> {
 public:
  Impl();

  Result<void, std::string> run(ShellConfig config, ShellOptions options);

  // --- page server (page_server.cpp) ---
  void serve_request(WebKitURISchemeRequest* request);

  // --- page bridge (page_bridge.cpp) ---
  // One message posted by a page; answers through `reply` (reffed inside).
  void on_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply);
  // Sends an event to the page's listeners. Main thread.
  void deliver_event(const std::string& event, const std::string& payload_json);

  // --- window (gtk_shell.cpp) ---
  void show_main_window();
  // Runs the exit hook, then ends the process with `code`.
  [[noreturn]] void quit(int code);
  // Passes `event` for the main window to the window-event hook.
  void window_event(WindowEvent event);
  // Sizes the window for the desktop's text scale, within its monitor's work area.
  void fit_window_to_text_scale();
  // Loads the application's page (the first time, and after its web process
  // has ended).
  void load_page();
  void on_web_process_terminated(WebKitWebProcessTerminationReason reason);

  // --- self-restart (restart.cpp) ---
  // Notes the program's own file and arguments, as started.
  void remember_own_program();
  // Starts the program again from the file it was started from and ends this
  // process once the new one has run for a moment; when the new one cannot be
  // started or ends at once, says so on standard error, tells `failed` and
  // keeps running.
  void restart(AppHandle::RestartFailed failed);
  void restart_failure(const std::string& reason);

  ShellConfig config;
  ShellOptions options;
  SetupHook setup_hook;
  WindowEventHook window_event_hook;
  CommandHandler command_handler;
  UpdateOperationHandler update_handler;
  ExitHook exit_hook;
  std::shared_ptr<AppHandle> handle;

  // Per-launch secret shared by the bridge script and this side.
  std::string token;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content_manager;
  // Events the page listens to, with their listener counts.
  std::map<std::string, int> listeners;
  // GDK_GL was set by the shell for opening the display and starting the
  // page's first web process.
  bool gl_probe_skipped = false;
  // The program's own file and arguments, as started.
  std::string own_executable;
  std::vector<std::string> own_arguments;
  // Set while a started successor has yet to outlast its first moment.
  guint successor_grace_source = 0;
  // Told when the restart under way fails.
  std::vector<AppHandle::RestartFailed> restart_failed;
  // Bringing the page back after its web process has ended.
  PageRecovery page_recovery;
  guint page_reload_source = 0;

 private:
  // Opens the display, builds the web view and starts loading the page.
  Result<void, std::string> open_display_and_load();
  Result<void, std::string> create_web_view();
  Result<void, std::string> create_window();
  // Answers one shell operation; false when the shell does not offer it.
  bool run_shell_operation(const std::string& operation, CommandCall& call);
  bool run_window_query(const std::string& query, CommandCall& call);
};

}  // namespace orbilux
