// The bodies of the two update commands on a borrowed handle and call.
// update_commands.cpp runs them for the page; tests run them against a local
// update host and a stand-in installer.
// Called on a worker thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/update_commands.h"
#include "shell/app_handle.h"
#include "shell/command_call.h"

namespace orbilux {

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
