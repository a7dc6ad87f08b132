// The page's commands: the dispatcher the shell installs as its command
// handler, and the link rule of open_external_link.
//
// Threads: dispatch_command is called on the main thread (where the shell
// receives the page's messages). open_external_link runs there, inline; every
// other command runs as a detached task of the state's services and replies
// from it: next_wallpaper and the two update commands, which wait on remote
// hosts, on the network pool, the rest on the task pool, where nothing waits on
// the network.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/update_commands.h"
#include "platform/external_open.h"
#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "store/app_state.h"
#include "util/result.h"

namespace orbilux {

inline constexpr const char* ONLY_HTTPS_LINKS_TEXT = "Only HTTPS links are allowed";

// What the commands reach besides the state: the desktop's openers (the
// program's are system_openers()) and the update commands' environment.
struct CommandServices {
  ExternalOpeners openers;
  UpdateEnvironment update;
};

// Takes a call whose name is one of the nine commands (exact bytes) and
// returns true; returns false for any other name, without doing anything, and
// the shell rejects the call with its not-found text. The services are copied
// into the tasks that need them.
bool dispatch_command(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, CommandCall call,
                      const CommandServices& services);

// Hands `link` to `open_link` when its first 8 bytes are "https://"; otherwise
// fails with ONLY_HTTPS_LINKS_TEXT and opens nothing.
Result<void, std::string> open_external_link(std::string_view link, const ExternalOpeners& openers);

}  // namespace orbilux
