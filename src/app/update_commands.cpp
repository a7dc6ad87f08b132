/*
 * Answers the page's update requests by driving an Updater and a package installer, replying
 * through the CommandCall. default_update_environment gathers the settings once, letting
 * end-to-end hooks override the key, bundle type, deadline and privilege program. Every check or
 * install builds a fresh Updater from those settings, so no updater state is kept between calls.
 * An install goes through these steps in order: check, refuse early if the installer cannot
 * install, download with progress events, install, then restart. The first step that fails rejects
 * the call with its error text.
 */
#include "app/update_commands.h"

#include <nlohmann/json.hpp>

#include "app/events.h"
#include "app/update_flow.h"
#include "orbilux/build_config.h"
#include "platform/test_hooks.h"
#include "updater/deb_installer.h"
#include "updater/update_records.h"
#include "util/json_text.h"

namespace orbilux {
namespace {

// A rejection carries its text encoded as a JSON string, while success replies pass JSON text such
// as "null" directly.
void reject(CommandCall& call, const std::string& text) { call.reply(false, json_string(text)); }

}  // namespace

// A hook value replaces the built-in one only when it is non-empty or present.
UpdateEnvironment default_update_environment(UpdaterConfig config, std::string version,
                                             HttpClientConfig client, std::filesystem::path temp_folder) {
  UpdateEnvironment env;
  env.settings.config = std::move(config);
  if (std::string test_key = test_updater_public_key(); !test_key.empty())
    env.settings.config.pubkey = test_key;
  env.settings.current_version = std::move(version);
  std::string bundle_type = build::BUNDLE_TYPE;
  if (std::string test_type = test_bundle_type(); !test_type.empty()) bundle_type = std::move(test_type);
  env.settings.bundle_type = bundle_type;
  env.settings.client = std::move(client);
  if (auto deadline = test_download_deadline()) env.settings.package_deadline = *deadline;
  // The lambda captures bundle_type after any override, so the installer and the updater settings
  // agree; each call makes a new installer.
  env.make_installer = [bundle_type, test_prompt = test_privilege_program(), temp_folder] {
    DebInstallerSettings s;
    s.bundle_type = bundle_type;
    s.temp_parent = temp_folder;
    if (!test_prompt.empty()) s.privilege_program = test_prompt;
    return make_deb_installer(std::move(s));
  };
  return env;
}

void UpdateChunkReporter::on_update_chunk(std::size_t length, std::optional<std::uint64_t> total) {
  // The total saturates rather than wraps; after chunks of 4096 and 1000 bytes, the second event
  // reports 1000 more than the first.
  downloaded_ = add_saturating(downloaded_, length);
  (void)app_.emit(EVENT_UPDATE_PROGRESS, serialize_download_progress({downloaded_, total}));
}

// When there is no update, the reply is a success whose value is null rather than an error.
void run_check_for_update(AppHandle&, CommandCall& call, const UpdateEnvironment& env) {
  auto updater = Updater::create(env.settings);
  if (!updater) return reject(call, updater.error());
  auto update = updater->check();
  if (!update) return reject(call, update.error());
  if (!update->has_value()) return call.reply(true, "null");
  call.reply(true, serialize_update_info({(*update)->version, (*update)->notes}));
}

void run_install_update(AppHandle& app, CommandCall& call, const UpdateEnvironment& env) {
  auto updater = Updater::create(env.settings);
  if (!updater) return reject(call, updater.error());
  // The check is run again here rather than taking a version from the page, so the install acts on
  // what the update source offers now.
  auto update = updater->check();
  if (!update) return reject(call, update.error());
  if (!update->has_value()) return call.reply(true, "null");

  // A copy that cannot install refuses before anything is downloaded.
  std::unique_ptr<PackageInstaller> installer = env.make_installer();
  if (auto ready = installer->can_install(); !ready) return reject(call, ready.error());

  UpdateChunkReporter reporter(app);
  auto package = updater->download(
      **update,
      [&](std::size_t n, std::optional<std::uint64_t> total) { reporter.on_update_chunk(n, total); }, [] {});
  if (!package) return reject(call, package.error());

  // Only verified bytes reach the installer.
  if (auto installed = installer->install(*package); !installed) return reject(call, installed.error());
  // The page's call stays open while the program hands over to the new one:
  // the process ends before it is answered, so the page shows no failure and
  // offers nothing to click meanwhile. Only a hand-over that fails answers it.
  app.restart([reply = call.reply](const std::string& reason) {
    // The closure holds its own copy of reply, so it can still answer after `call` is gone if the
    // hand-over fails.
    reply(false, json_string("The update was installed, but Orbilux " + reason +
                             ". Quit Orbilux and start it again."));
  });
}

// `app` and `call` are taken by value, so the spawned task owns them; `env` must outlive the call.
void check_for_update(std::shared_ptr<AppHandle> app, CommandCall call, const UpdateEnvironment& env) {
  run_check_for_update(*app, call, env);
}

void install_update(std::shared_ptr<AppHandle> app, CommandCall call, const UpdateEnvironment& env) {
  run_install_update(*app, call, env);
}

}  // namespace orbilux
