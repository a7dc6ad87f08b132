#include "app/commands.h"

#include <array>
#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/actions.h"
#include "app/events.h"
#include "app/update_commands.h"
#include "platform/task_pool.h"
#include "rotation/rotation.h"
#include "store/settings.h"
#include "util/json_text.h"

namespace orbilux {
namespace {

enum class Command {
  GetState,
  SetFrequency,
  SetDisplayScope,
  TogglePaused,
  NextWallpaper,
  RevealCurrentFile,
  OpenExternalLink,
  CheckForUpdate,
  InstallUpdate,
};

constexpr std::array<std::pair<std::string_view, Command>, 9> COMMANDS{{
    {"get_state", Command::GetState},
    {"set_frequency", Command::SetFrequency},
    {"set_display_scope", Command::SetDisplayScope},
    {"toggle_paused", Command::TogglePaused},
    {"next_wallpaper", Command::NextWallpaper},
    {"reveal_current_file", Command::RevealCurrentFile},
    {"open_external_link", Command::OpenExternalLink},
    {"check_for_update", Command::CheckForUpdate},
    {"install_update", Command::InstallUpdate},
}};

bool waits_on_network(Command command) {
  return command == Command::NextWallpaper || command == Command::CheckForUpdate ||
         command == Command::InstallUpdate;
}

std::optional<Command> find_command(std::string_view name) {
  for (const auto& [known, command] : COMMANDS) {
    if (name == known) return command;
  }
  return std::nullopt;
}

// An error as the page receives it: a JSON string. Texts may quote the page's
// own input, so a byte that is no UTF-8 is replaced rather than thrown on.
std::string json_text(std::string_view text) { return json_string(text); }

// The page's argument `key`, or the invalid-argument text for its absence.
Result<const nlohmann::json*, std::string> page_argument(const CommandCall& call, std::string_view key) {
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    if (it != call.args.end()) return &*it;
  }
  return err(invalid_argument_text(key, call.name, "missing required key"));
}

// A command's body as it runs on its task, with its page argument already read.
struct Task {
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<AppState> state;
  CommandCall call;
  std::function<void(const std::filesystem::path&)> reveal_file;
  UpdateEnvironment update;
  Command command;
  ChangeFrequency frequency = ChangeFrequency::Hourly;
  DisplayScope scope = DisplayScope::AllDisplays;

  void run() {
    switch (command) {
      case Command::GetState:
        reply_with_state(call, *state, state->snapshot());
        return;
      case Command::SetFrequency:
        reply_with_state(call, *state, set_frequency(*app, *state, frequency));
        return;
      case Command::SetDisplayScope:
        reply_with_state(call, *state, set_display_scope(*app, *state, scope));
        return;
      case Command::TogglePaused:
        reply_with_state(call, *state, toggle_paused(*app, *state));
        return;
      case Command::NextWallpaper:
        reply_with_state(call, *state, next_wallpaper(*app, *state));
        return;
      case Command::RevealCurrentFile: {
        // Only the copy happens under the lock: starting a program can take long.
        std::optional<std::filesystem::path> file = state->current_file_path();
        if (file) reveal_file(*file);
        call.reply(true, "null");
        return;
      }
      case Command::CheckForUpdate:
        check_for_update(std::move(app), std::move(call), update);
        return;
      case Command::InstallUpdate:
        install_update(std::move(app), std::move(call), update);
        return;
      case Command::OpenExternalLink:
        break;  // runs inline, never as a task
    }
  }
};

// Reads the task's page argument, if its command has one; the invalid-argument
// text when it is missing or unreadable.
std::optional<std::string> read_page_argument(Task& task) {
  if (task.command == Command::SetFrequency) {
    auto value = page_argument(task.call, "frequency");
    if (!value.ok()) return std::move(value).error();
    auto frequency = change_frequency_arg(*value.value());
    if (!frequency.ok()) return std::move(frequency).error();
    task.frequency = frequency.value();
  } else if (task.command == Command::SetDisplayScope) {
    auto value = page_argument(task.call, "scope");
    if (!value.ok()) return std::move(value).error();
    auto scope = display_scope_arg(*value.value());
    if (!scope.ok()) return std::move(scope).error();
    task.scope = scope.value();
  }
  return std::nullopt;
}

void run_open_external_link(const CommandCall& call, const ExternalOpeners& openers) {
  auto url = page_argument(call, "url");
  if (!url.ok()) {
    call.reply(false, json_text(url.error()));
    return;
  }
  const nlohmann::json& value = *url.value();
  if (!value.is_string()) {
    call.reply(false, json_text(invalid_argument_text("url", call.name, "invalid type: expected a string")));
    return;
  }
  auto opened = open_external_link(value.get_ref<const std::string&>(), openers);
  if (!opened.ok()) {
    call.reply(false, json_text(opened.error()));
    return;
  }
  call.reply(true, "null");
}

}  // namespace

Result<void, std::string> open_external_link(std::string_view link, const ExternalOpeners& openers) {
  if (!link.starts_with("https://")) return err(std::string(ONLY_HTTPS_LINKS_TEXT));
  openers.open_link(std::string(link));
  return Ok{};
}

bool dispatch_command(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, CommandCall call,
                      const CommandServices& services) {
  const std::optional<Command> command = find_command(call.name);
  if (!command) return false;

  if (*command == Command::OpenExternalLink) {
    run_open_external_link(call, services.openers);
    return true;
  }

  Task task{std::move(app), std::move(state), std::move(call), {}, {}, *command};
  // A rejected argument ends the call here: nothing is started or announced.
  if (std::optional<std::string> rejection = read_page_argument(task)) {
    task.call.reply(false, json_text(*rejection));
    return true;
  }
  if (*command == Command::RevealCurrentFile) task.reveal_file = services.openers.reveal_file;
  if (*command == Command::CheckForUpdate || *command == Command::InstallUpdate) {
    task.update = services.update;
  }

  // A reply is owed even when a body fails in a way no result describes, and
  // only one: the guard drops a second.
  auto replied = std::make_shared<std::atomic<bool>>(false);
  task.call.reply = [replied, reply = std::move(task.call.reply)](bool ok, std::string json) {
    if (!replied->exchange(true) && reply) reply(ok, std::move(json));
  };
  const Services& services_of_state = task.state->services;
  auto body = [task = std::move(task)]() mutable {
    auto reply = task.call.reply;
    try {
      task.run();
    } catch (const std::exception& e) {
      reply(false, json_text(e.what()));
    }
  };
  // A command that waits on a remote host runs where it cannot hold up the
  // next command: a stalled update host must not starve the settings.
  if (waits_on_network(*command)) {
    services_of_state.network.spawn(std::move(body));
  } else {
    services_of_state.tasks.spawn(std::move(body));
  }
  return true;
}

}  // namespace orbilux
