// TEMPORARY: stands in for the update commands until the updater lands its own
// implementation of app/update_commands.h, which replaces this file.
#include <nlohmann/json.hpp>

#include "app/update_commands.h"

namespace orbilux {
namespace {

void reject_unavailable(CommandCall& call) {
  call.reply(false, nlohmann::json("updates are not available in this build").dump());
}

}  // namespace

void check_for_update(std::shared_ptr<AppHandle>, CommandCall call) { reject_unavailable(call); }

void install_update(std::shared_ptr<AppHandle>, CommandCall call) { reject_unavailable(call); }

}  // namespace orbilux
