// One running program per user session. The running program owns a name on
// the session bus; a later start asks it to show its window and ends, so that
// two programs never write one state file. The bus releases the name when its
// owner ends, however it ends. A program that the running one started to take
// its place (the restart after an update) waits for it to end instead.
//
// Threads: the main thread, before the toolkit's main loop runs; the
// activation callback runs on the main thread's default main context.
#pragma once

#include <functional>
#include <string>

#include "util/result.h"

namespace orbilux {

enum class SessionClaim {
  Owner,         // this process runs the program
  ShownRunning,  // another process runs it and was asked to show its window
  NoSessionBus,  // there is no session bus to tell by
};

// Claims `bus_name` (a well-known name, "com.example.App") on the session bus
// and serves org.freedesktop.Application.Activate at its object path
// ("/com/example/App"), which calls `on_activate` while this process lives.
// Fails with a text when the running program neither answers nor goes away.
Result<SessionClaim, std::string> claim_session_instance(const std::string& bus_name,
                                                         std::function<void()> on_activate);

}  // namespace orbilux
