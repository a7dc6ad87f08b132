// Start-up and shut-down. Built into the program (with the shell), not into
// the portable core: run() creates the GTK shell.
#include "app/startup.h"

#include <pthread.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "app/commands.h"
#include "app/events.h"
#include "app/update_commands.h"
#include "app/window_events.h"
#include "config/app_context.h"
#include "config/asset_server.h"
#include "config/embedded_assets.h"
#include "orbilux/build_config.h"
#include "platform/task_pool.h"
#include "platform/test_hooks.h"
#include "rotation/scheduler.h"
#include "shell/shell.h"
#include "shell/tray.h"
#include "util/idle_memory.h"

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
  config.bundle_type = build::kBundleType;
  config.updater = context->updater;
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
  Result<void, std::string> tray = create_tray(app, state, tray_icon_png, tray_icon_name);
  if (!tray) return tray;

  // The scheduler runs until the process ends; its thread is never stopped,
  // so its holder is never destroyed.
  auto* scheduler = new PeriodicThread();
  scheduler_loop(*scheduler, std::move(state),
                 [app](const StateSnapshot& snapshot) { emit_state_changed(*app, snapshot); });
  return Ok{};
}

int run(int argc, char** argv) {
  configure_heap();
  Result<std::shared_ptr<AppState>, std::string> created = AppState::create();
  if (!created) fatal(created.error());
  std::shared_ptr<AppState> state = std::move(created).value();

  Shell shell;
  // The application icon is also the tray's; it is known once the configuration
  // is built. The installed icon theme names it by the identifier.
  auto tray_icon_png = std::make_shared<std::string>();
  auto tray_icon_name = std::make_shared<std::string>();
  shell.set_setup_hook([state, tray_icon_png, tray_icon_name](std::shared_ptr<AppHandle> app) {
    return setup_app(std::move(app), state, *tray_icon_png, *tray_icon_name);
  });
  shell.set_window_event_hook([](ShellWindow& window, WindowEvent event) {
    handle_window_event(window, event, event == WindowEvent::CloseRequested && tray_host_present());
  });
  // The page's program commands; a name the dispatcher does not take gets the
  // shell's not-found rejection.
  shell.set_command_handler([app = shell.handle(), state](CommandCall call) {
    return dispatch_command(app, state, std::move(call), system_openers());
  });

  // The shell's own update operations for the page run the same update
  // facility as the update commands; its download and install go together,
  // so the two apart get the shell's "not supported" rejection.
  shell.set_update_operation_handler([app = shell.handle()](std::string_view operation, CommandCall call) {
    if (operation == "updater:check") {
      network_pool().spawn(
          [app, call = std::move(call)]() mutable { check_for_update(app, std::move(call)); });
      return true;
    }
    if (operation == "updater:download_and_install") {
      network_pool().spawn([app, call = std::move(call)]() mutable { install_update(app, std::move(call)); });
      return true;
    }
    return false;
  });

  std::shared_ptr<const AppContext> context = build_context_on_large_stack();
  *tray_icon_png = context->default_window_icon_png.value_or(std::string());
  *tray_icon_name = context->identifier;

  ShellOptions options;
  options.automation = automation_requested(argc, argv);
  Result<void, std::string> ran = shell.run(shell_config(std::move(context)), options);
  if (!ran) fatal("error while running Orbilux desktop app: " + ran.error());
  return 0;
}

}  // namespace orbilux
