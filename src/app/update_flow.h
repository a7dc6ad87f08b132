// The bodies of the two update commands with everything they reach outside
// made explicit: the updater's settings (host, key, client) and the package
// installer. update_commands.cpp runs them with the program's own; tests run
// them against a local update host and a stand-in installer.
// Called on a worker thread; each call owns its environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "updater/installer.h"
#include "updater/updater.h"

namespace orbilux {

struct UpdateEnvironment {
  UpdaterSettings settings;
  std::function<std::unique_ptr<PackageInstaller>()> make_installer;
};

// The program's own: its configuration and version, this build's package
// type, `client`, the facility's HTTPS client settings, and `temp_folder`,
// where the installer keeps the package.
UpdateEnvironment default_update_environment(const AppHandle& app, HttpClientConfig client,
                                             std::filesystem::path temp_folder);

void run_check_for_update(AppHandle& app, CommandCall& call, const UpdateEnvironment& env);
void run_install_update(AppHandle& app, CommandCall& call, const UpdateEnvironment& env);

// The chunk callback of one install: its own counter from 0, one
// "update-progress" event per piece, every emission failure ignored.
class UpdateChunkReporter {
 public:
  explicit UpdateChunkReporter(AppHandle& app) : app_(app) {}
  void on_update_chunk(std::size_t length, std::optional<std::uint64_t> total);
  std::uint64_t downloaded() const { return downloaded_; }

 private:
  AppHandle& app_;
  std::uint64_t downloaded_ = 0;
};

}  // namespace orbilux
