// What the program's parts reach of the process around them: its task pools,
// the wall clock and the temporary folder. Start-up makes one and hands it to
// the parts that need it; a test makes its own. A copy refers to the same
// pools, which outlive every part that holds one.
#pragma once

#include <filesystem>

#include "platform/clock.h"
#include "platform/task_pool.h"

namespace orbilux {

struct Services {
  TaskPool& tasks;        // command and tray tasks: nothing here waits on the network
  OnDemandPool& network;  // tasks that wait on a remote host: rotations, update checks and installs
  TaskPool& blocking;     // file and pixel work: image intake, previews, the cache prune
  Clock clock;
  std::filesystem::path temp_folder;  // temporary downloads and update packages
};

}  // namespace orbilux
