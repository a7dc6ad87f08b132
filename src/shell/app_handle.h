// AppHandle: what the program's hooks, commands and tasks need of the web-view
// shell. The shell owns the one implementation; hooks and tasks hold it through
// a shared_ptr (cheap to copy). Tests use a recording fake.
//
// Threads: every member may be called from any thread; the shell marshals what
// must run on its main thread (event delivery, window requests, exit).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orbilux {

enum class WindowEvent;  // shell/shell.h

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends `event` with its compact-JSON payload to every listener of every
  // page. False when the name is refused or the event cannot be delivered;
  // callers that must ignore failures simply drop the result.
  virtual bool emit(std::string_view event, std::string payload_json) = 0;

  // Un-minimises, shows and focuses the window labelled "main", each step's
  // failure ignored; nothing when there is no such window.
  virtual void show_main_window() = 0;

  // Passes `event` for the window labelled "main" to the window-event hook
  // (on the main thread); nothing when there is no such window.
  virtual void send_window_event(WindowEvent event) = 0;

  // Ends the process with `code` (from the main loop; returns at once).
  virtual void exit(int code) = 0;

  // Starts the program again and ends this process once the new one runs.
  // When the new one cannot be started or ends at once, this process keeps
  // running and `failed`, when set, gets the reason (on the main thread).
  using RestartFailed = std::function<void(std::string reason)>;
  virtual void restart(RestartFailed failed) = 0;
  void restart() { restart(RestartFailed()); }
};

}  // namespace orbilux
