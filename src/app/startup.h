// Start-up, the program's composition root: makes the HTTPS client settings,
// the wallpaper setter and the one AppState, hands them and the program's hooks
// to the shell, builds the configuration on a thread with an 8 MiB stack, and
// runs the shell's event loop until the process ends.
//
// Threads: run() on the main thread only, once. setup_app is called by the
// shell on the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "store/app_state.h"
#include "util/result.h"

namespace orbilux {

inline constexpr std::size_t CONFIG_THREAD_STACK_BYTES = 8u * 1024u * 1024u;
inline constexpr int EXIT_FATAL = 101;

// The process entry's one call. Returns only when the shell's run returns
// without error, which it does not do in practice: every normal end leaves the
// process from inside the event loop. Fatal start-up errors print their
// message and end the process with EXIT_FATAL. `argv` is read only in
// end-to-end test builds (the WebDriver switch "--automation").
int run(int argc, char** argv);

// The setup hook: creates the tray (with the application icon's PNG bytes,
// empty for none, and the icon theme's name for it should the PNG not reach
// the tray host), then starts the scheduler. An error makes the shell's run
// fail.
Result<void, std::string> setup_app(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                    std::string_view tray_icon_png, std::string_view tray_icon_name);

}  // namespace orbilux
