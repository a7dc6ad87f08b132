// The shell on GTK 3 and WebKitGTK 4.1: the toolkit, the one window with its
// web view, the navigation policy, the WebDriver test mode and the handle.
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/spawn.h"
#include "shell/bridge_protocol.h"
#include "shell/shell_impl.h"
#include "util/file_read.h"
#include "util/semver.h"

namespace orbilux {

// --- main-thread dispatch ---------------------------------------------------

namespace {

gboolean run_closure(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_closure(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_closure,
                             new std::function<void()>(std::move(fn)), free_closure);
}

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// --- the handle ---------------------------------------------------------------

namespace {

class GtkAppHandle final : public AppHandle {
 public:
  explicit GtkAppHandle(std::weak_ptr<Shell::Impl> impl) : impl_(std::move(impl)) {}

  bool emit(std::string_view event, std::string payload_json) override {
    if (!is_valid_event_name(event)) return false;
    auto impl = impl_.lock();
    if (!impl) return false;
    run_on_main([impl, name = std::string(event), payload = std::move(payload_json)] {
      impl->deliver_event(name, payload);
    });
    return true;
  }

  void show_main_window() override {
    if (auto impl = impl_.lock()) run_on_main([impl] { impl->show_main_window(); });
  }

  void send_window_event(WindowEvent event) override {
    if (auto impl = impl_.lock()) run_on_main([impl, event] { impl->window_event(event); });
  }

  void exit(int code) override {
    run_on_main([impl = impl_, code] {
      if (auto live = impl.lock()) live->quit(code);
      exit_process(code);
    });
  }

  void restart(RestartFailed failed) override {
    if (auto impl = impl_.lock()) {
      run_on_main([impl, failed = std::move(failed)]() mutable { impl->restart(std::move(failed)); });
    }
  }

  // The configuration is set before any hook or task runs and never changes.
  std::string_view version() const override {
    auto impl = impl_.lock();
    return impl ? std::string_view(impl->config.version) : std::string_view();
  }

  const UpdaterConfig& updater_config() const override {
    static const UpdaterConfig none;
    auto impl = impl_.lock();
    return impl ? impl->config.updater : none;
  }

 private:
  std::weak_ptr<Shell::Impl> impl_;
};

class GtkShellWindow final : public ShellWindow {
 public:
  GtkShellWindow(GtkWidget* window, std::string label) : window_(window), label_(std::move(label)) {}
  std::string label() const override { return label_; }
  bool visible() const override { return gtk_widget_get_visible(window_) != FALSE; }
  void hide() override { gtk_widget_hide(window_); }
  // A hidden window is mapped minimised: GTK asks for the iconic state first.
  void minimize() override {
    gtk_window_iconify(GTK_WINDOW(window_));
    gtk_widget_show(window_);
  }

 private:
  GtkWidget* window_;
  std::string label_;
};

// --- signal handlers ------------------------------------------------------------

Shell::Impl* self(gpointer data) { return static_cast<Shell::Impl*>(data); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) { self(data)->serve_request(request); }

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  self(data)->on_bridge_message(message, reply);
  return TRUE;
}

// Keeps the window on the application's origin: no navigation elsewhere, no
// reload, no new windows (those are refused here and in on_create).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      const bool reload =
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
      if (reload || uri == nullptr || !is_app_origin_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: WebKit's default
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The context menu keeps its editing items but loses those that navigate.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  g_autoptr(GList) items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  return FALSE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  self(data)->window_event(WindowEvent::CloseRequested);
  release_heap_when_quiet();
  return TRUE;  // the close itself is always cancelled: the window lives until the process ends
}

// GTK's close of a window goes through delete-event as the title bar's button does.
gboolean on_close_signal(gpointer data) {
  gtk_window_close(GTK_WINDOW(self(data)->window));
  return G_SOURCE_CONTINUE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return self(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  Shell::Impl* impl = self(data);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->config.app_name.c_str());
  if (auto version = parse_semver(impl->config.version)) {
    webkit_application_info_set_version(info, version->major, version->minor, version->patch);
  }
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  self(data)->on_web_process_terminated(reason);
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "ran out of memory";
    default:
      return "was ended";
  }
}

// The file this process runs, as /proc/self/exe names it. Once a new file has
// been renamed over it (a package update), the link names the old, unlinked
// file with " (deleted)" appended; the path without it is the new program.
std::string read_own_executable() {
  g_autofree gchar* link = g_file_read_link("/proc/self/exe", nullptr);
  if (link == nullptr) return {};
  std::string path(link);
  constexpr std::string_view DELETED = " (deleted)";
  if (path.ends_with(DELETED) && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    path.resize(path.size() - DELETED.size());
  }
  return path;
}

std::vector<std::string> read_own_arguments() {
  // The kernel keeps a program's arguments and environment to 6 MiB at most.
  constexpr std::uint64_t MAX_CMDLINE_BYTES = 8u << 20;
  auto read = read_regular_file("/proc/self/cmdline", MAX_CMDLINE_BYTES);
  if (!read) return {};
  const std::string cmdline = std::move(read).value();
  std::vector<std::string> args;
  for (std::size_t start = 0; start < cmdline.size();) {
    const std::size_t end = cmdline.find('\0', start);
    args.push_back(cmdline.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // argv[0] is not needed: the program is started by its path.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

// GDK's choice of OpenGL use, read once when the display is opened.
constexpr const char* GDK_GL_VARIABLE = "GDK_GL";

// How long a restarted program must keep running before this one ends.
constexpr guint SUCCESSOR_GRACE_MS = 2000;

// GTK probes the system's OpenGL drivers while it opens the display, to pick
// visuals for drawing with GL, and so loads them into the process: with Mesa
// that is most of gtk_init's time. Neither this window nor the page's web
// process, which runs GTK too, ever draws with GL (the page renders in
// software), so both skip the probe, unless the user chose a GL mode. Set when
// the shell is made, while the process has no other thread (setenv may move
// the environment another thread reads). The web and network processes start
// with the page's first load and inherit it; it is removed right after, so
// that a program started from here, or a web process started again after the
// page's has ended, gets the user's environment. True when set here.
bool skip_gl_probe() {
  if (g_getenv(GDK_GL_VARIABLE) != nullptr) return false;
  g_setenv(GDK_GL_VARIABLE, "disable", TRUE);
  return true;
}

// WebKit, finding GTK without OpenGL, warns that it has disabled hardware
// acceleration. The view renders in software by its settings anyway, so while
// the probe is skipped here that warning says nothing and is dropped; every
// other message goes to GLib's default handler.
constexpr const char* WEBKIT_NO_GL_WARNING =
    "Disabled hardware acceleration because GTK failed to initialize GL";

void drop_no_gl_warning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message != nullptr && g_str_has_prefix(message, WEBKIT_NO_GL_WARNING)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// While alive: GDK_GL stays as skip_gl_probe() set it and WebKit's warning
// about it is dropped. At its end the variable is removed.
class GlProbeSkip {
 public:
  explicit GlProbeSkip(bool skipped)
      : skipped_(skipped),
        handler_(skipped ? g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_no_gl_warning, nullptr) : 0) {
  }
  ~GlProbeSkip() {
    if (!skipped_) return;
    g_log_remove_handler(nullptr, handler_);
    g_unsetenv(GDK_GL_VARIABLE);
  }
  GlProbeSkip(const GlProbeSkip&) = delete;
  GlProbeSkip& operator=(const GlProbeSkip&) = delete;

 private:
  bool skipped_;
  guint handler_;
};

// Why no display opened, for the start-up error: the displays GDK tried, by
// their names, or that none is set. GDK tries the Wayland and then the X11
// display, or those of them that GDK_BACKEND ("x11", "wayland,x11", "*")
// allows.
std::string display_open_failure() {
  const char* backends = g_getenv("GDK_BACKEND");
  g_auto(GStrv) allowed = g_strsplit(backends != nullptr ? backends : "", ",", -1);
  const auto tried = [&](const char* backend) {
    return backends == nullptr || *backends == '\0' || g_strv_contains(allowed, "*") ||
           g_strv_contains(allowed, backend);
  };
  std::string named, unset;
  const auto add = [](std::string& list, const std::string& item) {
    list += (list.empty() ? "" : " or ") + item;
  };
  for (const auto& [backend, variable] :
       {std::pair{"wayland", "WAYLAND_DISPLAY"}, std::pair{"x11", "DISPLAY"}}) {
    if (!tried(backend)) continue;
    const char* name = g_getenv(variable);
    if (name != nullptr && *name != '\0') {
      add(named, name);
    } else {
      add(unset, variable);
    }
  }
  if (!named.empty()) return "cannot open display " + named;
  if (!unset.empty()) return "cannot open display: no display is set (" + unset + ")";
  return std::string("cannot open display: GDK_BACKEND=") + backends + " names neither Wayland nor X11";
}

// WebKit zooms the page by the desktop's text scale: the screen's font
// resolution over 96 dpi, which GNOME's Large Text (sent as Xft/DPI), Xft.dpi
// and GDK_DPI_SCALE all raise. The page is laid out for the window's
// configured size in its own pixels, so the window grows by the same factor,
// read from the same source. Never below the configured size; bounded, as the
// resolution comes from outside.
double text_scale(GdkScreen* screen) {
  const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
  if (!(dpi > 0)) return 1.0;  // not set: GDK's 96 dpi
  return std::clamp(dpi / 96.0, 1.0, 4.0);
}

void on_resolution_changed(GdkScreen*, GParamSpec*, gpointer data) { self(data)->fit_window_to_text_scale(); }

gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer data) {
  // Once shown, the window manager's frame is known (and may change).
  self(data)->fit_window_to_text_scale();
  return FALSE;
}

std::string user_folder(const char* base, const std::string& identifier) {
  g_autofree gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  return std::string(path);
}

}  // namespace

// --- Shell ------------------------------------------------------------------------

Shell::Impl::Impl() = default;

Result<void, std::string> Shell::Impl::create_web_view() {
  // Browser data and cache in folders named by the identifier, as the user's
  // other per-application data is.
  const std::string data_dir = user_folder(g_get_user_data_dir(), config.identifier);
  const std::string cache_dir = user_folder(g_get_user_cache_dir(), config.identifier);
  g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context.reset(webkit_web_context_new_with_website_data_manager(data_manager));
  // One page of our own, never navigated: the smallest cache model serves it.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(context.get(), APP_SCHEME, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
  webkit_security_manager_register_uri_scheme_as_local(security, APP_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_manager.reset(webkit_user_content_manager_new());
  g_signal_connect(content_manager.get(), "script-message-with-reply-received::orbilux",
                   G_CALLBACK(orbilux::on_bridge_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_manager.get(),
                                                                              BRIDGE_HANDLER_NAME, nullptr)) {
    return err(std::string("the page bridge's message handler could not be registered"));
  }
  const std::string script = bridge_script(token);
  const std::string allowed = std::string(APP_ORIGIN) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_manager.get(), user_script);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  // Measured: software rendering keeps the idle process tree far smaller and
  // the page has nothing that needs the GPU.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content_manager.get(),
      "settings", settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(orbilux::on_web_process_terminated), this);
  return Ok{};
}

Result<void, std::string> Shell::Impl::create_window() {
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable ? TRUE : FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), config.inner_width, config.inner_height);
  // The web view asks for exactly the inner size; a window that is not
  // resizable takes its content's size.
  fit_window_to_text_scale();
  if (config.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (!config.icon_png.empty()) {
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    g_autoptr(GError) error = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(config.icon_png.data()),
                                config.icon_png.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      gtk_window_set_icon(GTK_WINDOW(window), gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
      // An unreadable icon leaves the window without one.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(gtk_widget_get_screen(window), "notify::resolution", G_CALLBACK(on_resolution_changed),
                   this);
  return Ok{};
}

void Shell::Impl::fit_window_to_text_scale() {
  const double scale = text_scale(gtk_widget_get_screen(window));
  int width = static_cast<int>(std::lround(config.inner_width * scale));
  int height = static_cast<int>(std::lround(config.inner_height * scale));
  // It grows only as far as its monitor's work area, less the window
  // manager's frame once there is one; the page scrolls where it still does
  // not fit.
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                       : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    if (gdk != nullptr && gtk_widget_get_mapped(window)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      area.width -= std::max(0, frame.width - gdk_window_get_width(gdk));
      area.height -= std::max(0, frame.height - gdk_window_get_height(gdk));
    }
    width = std::min(width, std::max(config.inner_width, area.width));
    height = std::min(height, std::max(config.inner_height, area.height));
  }
  gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  // A smaller request alone leaves a shown window at its size.
  gtk_window_resize(GTK_WINDOW(window), width, height);
}

Result<void, std::string> Shell::Impl::run(ShellConfig cfg, ShellOptions opts) {
  config = std::move(cfg);
  options = opts;
  // Read while the file is surely the one this process runs.
  own_executable = read_own_executable();
  own_arguments = read_own_arguments();
  if (auto r = open_display_and_load(); !r) return r;
  if (auto r = create_window(); !r) return r;
  gtk_widget_show_all(window);
  if (!config.visible) gtk_widget_hide(window);
  if (options.close_signal != 0) g_unix_signal_add(options.close_signal, on_close_signal, this);

  if (setup_hook) {
    Result<void, std::string> setup = setup_hook(handle);
    if (!setup) return setup;
  }
  // A logout (SIGTERM, SIGHUP) or Ctrl+C ends the program as its quit item
  // does, from the main loop, so the exit hook still runs.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number, [](gpointer data) -> gboolean { self(data)->quit(0); }, this);
  }
  gtk_main();
  exit_process(0);
}

Result<void, std::string> Shell::Impl::open_display_and_load() {
  const GlProbeSkip gl_probe_skip(gl_probe_skipped);
  if (!gtk_init_check(nullptr, nullptr)) return err(display_open_failure());
  try {
    token = make_bridge_token();
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  }
  if (auto r = create_web_view(); !r) return r;
  // The page's web process starts with the load: the window is built while it does.
  load_page();
  return Ok{};
}

void Shell::Impl::quit(int code) {
  if (exit_hook) exit_hook();
  exit_process(code);
}

void Shell::Impl::show_main_window() {
  if (window == nullptr) return;
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
}

void Shell::Impl::window_event(WindowEvent event) {
  if (window == nullptr || !window_event_hook) return;
  GtkShellWindow shell_window(window, config.window_label);
  window_event_hook(shell_window, event);
}

void Shell::Impl::load_page() {
  page_recovery.page_loading(PageRecovery::Clock::now());
  const std::string start = std::string(APP_ORIGIN) + config.start_path;
  webkit_web_view_load_uri(view, start.c_str());
}

void Shell::Impl::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
  // The page that listened is gone; the new one registers its own listeners.
  listeners.clear();
  if (page_reload_source != 0) return;
  const auto pause = page_recovery.pause_after_end(PageRecovery::Clock::now());
  if (pause.count() == 0) {
    std::fprintf(stderr, "the page's web process %s; loading the page again\n", termination_text(reason));
  } else {
    std::fprintf(stderr,
                 "the page's web process %s again soon after loading; loading the page again in %lld s\n",
                 termination_text(reason), static_cast<long long>(pause.count()));
  }
  std::fflush(stderr);
  // The bridge script, with this launch's token, goes into the new page as it
  // did into the first. Loaded from the main loop, not inside the signal.
  page_reload_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::milliseconds(pause).count()),
      [](gpointer data) -> gboolean {
        Shell::Impl* impl = self(data);
        impl->page_reload_source = 0;
        impl->load_page();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Shell::Impl::restart(AppHandle::RestartFailed failed) {
  if (failed) restart_failed.push_back(std::move(failed));
  if (successor_grace_source != 0) return;  // one is starting already
  // The file this process was started from, with the same arguments: after a
  // package update that path holds the new program.
  if (own_executable.empty())
    return restart_failure("could not start again: its own program file is unknown");
  // The new program reads what this one leaves: what must last is written first.
  if (exit_hook) exit_hook();
  pid_t pid = -1;
  if (const int rc = spawn_program(own_executable, own_arguments, pid); rc != 0) {
    return restart_failure("could not start again from " + own_executable + ": " + std::strerror(rc));
  }
  // A new program that ends at once (a library it cannot load, a failed
  // start) would leave nothing running: this one ends only once the new one
  // has outlasted a short grace.
  successor_grace_source = g_timeout_add(
      SUCCESSOR_GRACE_MS, [](gpointer) -> gboolean { exit_process(0); }, nullptr);
  g_child_watch_add(
      pid,
      [](GPid, gint status, gpointer data) {
        Shell::Impl* impl = self(data);
        if (impl->successor_grace_source == 0) return;
        g_source_remove(impl->successor_grace_source);
        impl->successor_grace_source = 0;
        const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status));
        impl->restart_failure("could not start again from " + impl->own_executable +
                              ": the new program ended at once with " + how);
      },
      this);
}

void Shell::Impl::restart_failure(const std::string& reason) {
  std::fprintf(stderr, "Orbilux %s; it keeps running\n", reason.c_str());
  std::fflush(stderr);
  for (AppHandle::RestartFailed& failed : std::exchange(restart_failed, {})) failed(reason);
}

Shell::Shell() : impl_(std::make_shared<Impl>()) {
  impl_->gl_probe_skipped = skip_gl_probe();
  impl_->handle = std::make_shared<GtkAppHandle>(impl_);
  impl_->window_event_hook = [](ShellWindow& window, WindowEvent event) {
    if (event == WindowEvent::CloseRequested) window.hide();
  };
}

// The shell is never destroyed while its loop runs; the process ends first.
Shell::~Shell() = default;

std::shared_ptr<AppHandle> Shell::handle() const { return impl_->handle; }
void Shell::set_setup_hook(SetupHook hook) { impl_->setup_hook = std::move(hook); }
void Shell::set_window_event_hook(WindowEventHook hook) { impl_->window_event_hook = std::move(hook); }
void Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void Shell::set_update_operation_handler(UpdateOperationHandler handler) {
  impl_->update_handler = std::move(handler);
}
void Shell::set_exit_hook(ExitHook hook) { impl_->exit_hook = std::move(hook); }

Result<void, std::string> Shell::run(ShellConfig config, ShellOptions options) {
  return impl_->run(std::move(config), options);
}

}  // namespace orbilux
