// The two update commands of the page: check_for_update and install_update.
// Each runs as a task (a worker thread) and replies through the call.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/updater_config.h"
#include "platform/http_client.h"
#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "updater/installer.h"
#include "updater/updater.h"

namespace orbilux {

// Everything the update commands reach outside: the updater's settings (host,
// key, version, client) and the package installer. Start-up makes the
// program's own once; tests make theirs against a local update host.
struct UpdateEnvironment {
  UpdaterSettings settings;
  std::function<std::unique_ptr<PackageInstaller>()> make_installer;
};

// The program's own: the built-in update settings `config`, the running
// `version`, this build's package type, `client`, the facility's HTTPS client
// settings, and `temp_folder`, where the installer keeps the package.
UpdateEnvironment default_update_environment(UpdaterConfig config, std::string version,
                                             HttpClientConfig client, std::filesystem::path temp_folder);

// Replies the offered update ({"version","notes"}) or null; rejects with the
// failure's text.
void check_for_update(std::shared_ptr<AppHandle> app, CommandCall call, const UpdateEnvironment& env);

// Replies null when nothing is offered; otherwise downloads with
// "update-progress" events, verifies, installs and ends the process. Rejects
// with the failure's text.
void install_update(std::shared_ptr<AppHandle> app, CommandCall call, const UpdateEnvironment& env);

}  // namespace orbilux
