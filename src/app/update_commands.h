// The two update commands of the page: check_for_update and install_update.
// Each runs as a task (a worker thread) and replies through the call.
#pragma once

#include <memory>

#include "shell/app_handle.h"
#include "shell/command_call.h"

namespace orbilux {

// Replies the offered update ({"version","notes"}) or null; rejects with the
// failure's text.
void check_for_update(std::shared_ptr<AppHandle> app, CommandCall call);

// Replies null when nothing is offered; otherwise downloads with
// "update-progress" events, verifies, installs and ends the process. Rejects
// with the failure's text.
void install_update(std::shared_ptr<AppHandle> app, CommandCall call);

}  // namespace orbilux
