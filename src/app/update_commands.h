// The two update commands of the page: check_for_update and install_update.
// Each runs as a task (a worker thread) and replies through the call.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/http_client.h"
#include "shell/app_handle.h"
#include "shell/command_call.h"

namespace orbilux {

// Both reach the update host with `client`, the update facility's HTTPS
// client settings as start-up made them, and keep a downloaded package in a
// private folder made in `temp_folder`, the program's temporary folder.

// Replies the offered update ({"version","notes"}) or null; rejects with the
// failure's text.
void check_for_update(std::shared_ptr<AppHandle> app, CommandCall call, const HttpClientConfig& client,
                      const std::filesystem::path& temp_folder);

// Replies null when nothing is offered; otherwise downloads with
// "update-progress" events, verifies, installs and ends the process. Rejects
// with the failure's text.
void install_update(std::shared_ptr<AppHandle> app, CommandCall call, const HttpClientConfig& client,
                    const std::filesystem::path& temp_folder);

}  // namespace orbilux
