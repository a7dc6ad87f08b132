// Start-up: the one place that makes the program's parts (the services, the
// HTTPS client settings, the wallpaper setter, the state, the shell and the
// tray) and wires them together. Built into the program, not into the portable
// core: it creates the GTK shell and the platform's setter.
#include "app/startup.h"

#include <pthread.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "app/commands.h"
#include "app/events.h"
#include "app/program_state.h"
#include "app/tray_menu.h"
#include "app/update_commands.h"
#include "app/window_events.h"
#include "config/app_context.h"
#include "config/asset_server.h"
#include "config/embedded_assets.h"
#include "orbilux/build_config.h"
#include "platform/external_open.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/linux/session_instance.h"
#include "platform/services.h"
#include "platform/task_pool.h"
#include "platform/test_hooks.h"
#include "rotation/scheduler.h"
#include "shell/shell.h"
#include "shell/tray.h"
#include "updater/updater.h"
#include "util/idle_memory.h"
#include "wallpaper/wallpaper_setter.h"

namespace orbilux {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(EXIT_FATAL);
}

// The configuration thread: builds the AppContext from the compiled-in page
// files. A failure ends the process from this thread at once.
void* build_context_thread(void* out) {
  try {
    Result<AppContext, std::string> context = build_app_context(embedded_assets());
    if (!context) fatal("the generated configuration context failed during its creation: " + context.error());
    *static_cast<std::shared_ptr<const AppContext>*>(out) =
        std::make_shared<const AppContext>(std::move(context).value());
  } catch (const std::exception& e) {
    fatal(std::string("the generated configuration context failed during its creation: ") + e.what());
  }
  return nullptr;
}

std::shared_ptr<const AppContext> build_context_on_large_stack() {
  std::shared_ptr<const AppContext> context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, CONFIG_THREAD_STACK_BYTES);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context_thread, &context);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return context;
}

// What the shell needs of the configuration, as plain values and functions
// over the shared, read-only record.
ShellConfig shell_config(std::shared_ptr<const AppContext> context) {
  const MainWindowConfig& window = context->main_window();
  ShellConfig config;
  config.app_name = context->product_name;
  config.version = context->version;
  config.identifier = context->identifier;
  config.bundle_type = build::BUNDLE_TYPE;
  config.window_label = window.label;
  config.title = window.title;
  config.inner_width = static_cast<int>(window.width);
  config.inner_height = static_cast<int>(window.height);
  config.resizable = window.resizable;
  config.centered = window.center;
  config.visible = window.visible;
  config.start_path = "/" + window.page;
  config.icon_png = context->default_window_icon_png.value_or(std::string());
  config.serve = [context](std::string_view path) {
    AssetAnswer answer = serve_asset(*context, path);
    return ShellAsset{std::move(answer.body), std::move(answer.content_type),
                      std::move(answer.content_security_policy)};
  };
  config.permitted = [context](std::string_view label, bool local, std::string_view operation) {
    return permission_granted(context->permissions, label, local, operation);
  };
  return config;
}

// The HTTPS client settings of the archive's client and of the update
// facility's. Both trust this build's extra CA file; the end-to-end build
// takes the CA file and the connection map from its test environment.
struct HttpsSettings {
  HttpClientConfig archive;
  HttpClientConfig updater;
};

HttpsSettings https_settings() {
  HttpsSettings settings;
  settings.archive.user_agent = HTTP_USER_AGENT;
  settings.archive.connect_timeout = std::chrono::seconds(CONNECT_TIMEOUT_SECS);
  settings.archive.total_timeout = std::chrono::seconds(REQUEST_TIMEOUT_SECS);
  settings.updater = updater_client_config();
  if (auto stall = test_stall_timeout()) settings.updater.stall_timeout = *stall;

  std::string extra_ca_file = build::EXTRA_CA_FILE;
  if (std::string test_ca = test_ca_file(); !test_ca.empty()) extra_ca_file = std::move(test_ca);
  const std::vector<std::string> connect_to = test_connect_to();
  for (HttpClientConfig* config : {&settings.archive, &settings.updater}) {
    config->extra_ca_file = extra_ca_file;
    config->connect_to = connect_to;
  }
  return settings;
}

// The program's pools, its clock (the system's, moved by the end-to-end
// build's clock-offset hook) and the system's temporary folder. The pools are
// never destroyed: tasks are detached, and nothing waits for them at exit.
Services program_services() {
  auto* pools = new ProgramPools();
  Clock clock([] { return std::chrono::system_clock::now() + test_clock_offset(); });
  return Services{pools->tasks, pools->network, pools->blocking, std::move(clock), temp_dir()};
}

bool automation_requested(int argc, char** argv) {
  if (!test_hooks_enabled()) return false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") return true;
  }
  return false;
}

}  // namespace

Result<void, std::string> setup_app(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                    std::string_view tray_icon_png, std::string_view tray_icon_name) {
  // The tray comes first: without it the program does not start.
  Result<void, std::string> tray =
      create_tray(tray_spec(app, state, std::string(tray_icon_png), std::string(tray_icon_name)));
  if (!tray) return tray;

  // The scheduler runs until the process ends; its thread is never stopped,
  // so its holder is never destroyed.
  auto* scheduler = new PeriodicThread();
  scheduler_loop(*scheduler, std::move(state),
                 [app](const StateSnapshot& snapshot) { emit_state_changed(*app, snapshot); });
  return Ok{};
}

int run(int argc, char** argv) {
  // The shell first, while the process has no other thread: making it sets
  // up the toolkit's environment.
  Shell shell;
  configure_heap();
  // One program per session, before the state file is read: a second start
  // shows the running program's window and ends.
  Result<SessionClaim, std::string> claim =
      claim_session_instance(APP_IDENTIFIER, [app = shell.handle()] { app->show_main_window(); });
  if (!claim) fatal("Orbilux is already running, but its window could not be shown: " + claim.error());
  if (*claim == SessionClaim::ShownRunning) return 0;
  if (*claim == SessionClaim::NoSessionBus) {
    std::fprintf(stderr, "Orbilux finds no session bus, so it cannot tell whether it runs already\n");
  }
  const HttpsSettings https = https_settings();
  Result<std::shared_ptr<HttpClient>, std::string> client = HttpClient::create(https.archive);
  if (!client.ok()) fatal("The HTTPS client could not be built: " + client.error());
  const Services program = program_services();
  auto loaded = load_program_state(program, std::move(client).value(), make_platform_wallpaper_setter());
  if (!loaded.ok()) fatal(loaded.error());
  std::shared_ptr<AppState> state = std::move(loaded).value();
  std::shared_ptr<const AppContext> context = build_context_on_large_stack();
  const CommandServices services{
      system_openers(),
      default_update_environment(context->updater, context->version, https.updater, program.temp_folder)};

  // The application icon is also the tray's. The installed icon theme names it
  // by the identifier.
  shell.set_setup_hook([state, context](std::shared_ptr<AppHandle> app) {
    return setup_app(std::move(app), state, context->default_window_icon_png.value_or(std::string()),
                     context->identifier);
  });
  shell.set_window_event_hook([](ShellWindow& window, WindowEvent event) {
    handle_window_event(window, event, event == WindowEvent::CloseRequested && tray_host_present());
  });
  // The page's program commands; a name the dispatcher does not take gets the
  // shell's not-found rejection.
  shell.set_command_handler([app = shell.handle(), state, services](CommandCall call) {
    return dispatch_command(app, state, std::move(call), services);
  });

  // The shell's own update operations for the page run the same update
  // facility as the update commands; its download and install go together,
  // so the two apart get the shell's "not supported" rejection.
  shell.set_update_operation_handler(
      [app = shell.handle(), update = services.update, &network = program.network](std::string_view operation,
                                                                                   CommandCall call) {
        if (operation == "updater:check") {
          network.spawn([app, update, call = std::move(call)]() mutable {
            check_for_update(app, std::move(call), update);
          });
          return true;
        }
        if (operation == "updater:download_and_install") {
          network.spawn([app, update, call = std::move(call)]() mutable {
            install_update(app, std::move(call), update);
          });
          return true;
        }
        return false;
      });

  // A change whose save failed is written once more as the program ends.
  shell.set_exit_hook([state] { state->save_pending_state(); });

  ShellOptions options;
  options.automation = automation_requested(argc, argv);
  if (test_close_on_signal()) options.close_signal = SIGUSR1;
  Result<void, std::string> ran = shell.run(shell_config(std::move(context)), options);
  if (!ran) fatal("error while running Orbilux desktop app: " + ran.error());
  return 0;
}

}  // namespace orbilux
