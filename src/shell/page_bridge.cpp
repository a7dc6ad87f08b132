// The page bridge, native side: takes each call the page posts, checks where
// it comes from, runs the shell's own operations that the permission set
// grants, hands program commands to the command handler, and sends every
// reply and event back on the main thread.
#include <atomic>
#include <memory>

#include "shell/bridge_protocol.h"
#include "shell/shell_impl.h"
#include "util/json_text.h"

namespace orbilux {

namespace {

// Deleter that lets a unique_ptr give back the reference taken on a WebKitScriptMessageReply.
struct ScriptMessageReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// Where a reply goes: the page's reply object and its script context, held
// together. Only the main thread may drop the last reference to one.
struct ReplyTarget {
  // Takes a reference of its own on both the reply and the context, so the target stays usable
  // after the signal handler that received the message has returned; both references go when the
  // ReplyTarget is destroyed.
  ReplyTarget(WebKitScriptMessageReply* page_reply, JSCContext* page_context)
      : reply(webkit_script_message_reply_ref(page_reply)),
        context(JSC_CONTEXT(g_object_ref(page_context))) {}
  std::unique_ptr<WebKitScriptMessageReply, ScriptMessageReplyUnref> reply;
  GObjectPtr<JSCContext> context;
};

// One outstanding reply. The page's promise is settled exactly once, on the
// main thread; a call dropped without a reply is rejected so that the page
// never waits forever.
class PendingReply {
 public:
  // The target is shared, so closures queued by answer() and by the destructor can each keep it
  // alive until they have run on the main thread.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : target_(std::make_shared<ReplyTarget>(reply, context)) {}

  // The target's last reference goes with the closure, on the main thread.
  ~PendingReply() {
    // The flag is read before the closure is queued. An answer already given means nothing more is
    // sent; otherwise the page's promise is rejected, so a handler that drops every copy of the
    // reply function still settles it.
    const bool answered = answered_.load();
    run_on_main([target = std::move(target_), answered] {
      if (!answered) send(*target, reply_error_text("the call was dropped without a reply"));
    });
  }

  // Any thread; later calls are ignored.
  void answer(std::string envelope) {
    // exchange makes the first caller win even when threads race: it sees false and sends, and
    // every later call sees true and returns.
    if (answered_.exchange(true)) return;
    run_on_main([target = target_, text = std::move(envelope)] { send(*target, text); });
  }

 private:
  // Main thread only: the envelope goes back to the page as a JS string value made in the page's
  // own context.
  static void send(const ReplyTarget& target, const std::string& text) {
    g_autoptr(JSCValue) value = jsc_value_new_string(target.context.get(), text.c_str());
    webkit_script_message_reply_return_value(target.reply.get(), value);
    release_heap_when_quiet();
  }

  std::shared_ptr<ReplyTarget> target_;
  std::atomic<bool> answered_{false};
};

// Every copy of the returned function shares one PendingReply. When the last copy is destroyed,
// the PendingReply goes with it and its destructor rejects a call that was never answered.
std::function<void(bool, std::string)> reply_function(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](bool ok, std::string json) {
    pending->answer(ok ? reply_ok(json) : reply_error(json));
  };
}

// Used for both outcomes: a result value becomes its JSON text, and an error message becomes a
// JSON string, so "boom" is sent as "\"boom\"".
std::string json_text(const nlohmann::json& value) { return compact_json(value); }

void reply_value(CommandCall& call, const nlohmann::json& value) { call.reply(true, json_text(value)); }
void reply_failure(CommandCall& call, const std::string& message) { call.reply(false, json_text(message)); }

// GTK sizes are in logical pixels; multiplying by the widget scale factor gives device pixels,
// e.g. 800×600 at scale 2 reports 1600×1200.
nlohmann::json size_json(int width, int height, int scale) {
  return {{"width", width * scale}, {"height", height * scale}};
}

}  // namespace

// Runs on the main thread from the script-message signal. Every return path below answers through
// call.reply, or hands call on to something that does, so the promise is never left open.
void Shell::Impl::on_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  CommandCall call;
  call.reply = reply_function(pending);

  // Only the main window's page at the application's origin may call; the
  // message itself cannot say which frame sent it, so the token in the
  // bridge script's closure tells our script from any other.
  const char* page_uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  // Worked out before the message is parsed but checked only after, so the refusal log can name
  // the command.
  const bool local = page_uri != nullptr && is_app_origin_uri(page_uri);
  // Anything but a string is refused before the token check.
  if (!jsc_value_is_string(message)) {
    reply_failure(call, "invalid bridge message");
    return;
  }
  g_autofree gchar* text = jsc_value_to_string(message);
  Result<BridgeCall, BridgeRefusal> parsed = parse_bridge_message(text != nullptr ? text : "", token);
  if (!parsed) {
    // A missing or wrong token is logged and answered as a permission denial; any other parse
    // failure is reported as an invalid message.
    if (parsed.error() == BridgeRefusal::Token) {
      g_message("page bridge: refused a call without the bridge's token");
      reply_failure(call, permission_denied_text("the call"));
    } else {
      reply_failure(call, "invalid bridge message");
    }
    return;
  }
  call.name = std::move(parsed->command);
  call.args = std::move(parsed->args);
  if (!local) {
    g_message("page bridge: refused %s from a page outside the application", call.name.c_str());
    reply_failure(call, permission_denied_text(call.name));
    return;
  }

  if (is_shell_operation(call.name)) {
    // With no permission callback set, every shell operation is denied.
    if (!config.permitted || !config.permitted(config.window_label, local, call.name)) {
      reply_failure(call, permission_denied_text(call.name));
      return;
    }
    // The name and the reply are copied first because run_shell_operation may move call into the
    // updater handler, after which call can no longer be used.
    const std::string operation = call.name;
    auto reply = call.reply;
    if (!run_shell_operation(operation, call)) reply(false, json_text(not_supported_text(operation)));
    return;
  }

  // Same as above: the handler takes call by move, so the fallback reply and name must be copied
  // beforehand.
  const std::string name = call.name;
  auto reply_copy = call.reply;
  if (!command_handler || !command_handler(std::move(call))) {
    reply_copy(false, json_text(command_not_found_text(name)));
  }
}

// Events without a listener count above zero are dropped, so no script runs in a page that never
// subscribed; the count is cleared when the web process ends.
void Shell::Impl::deliver_event(const std::string& event, const std::string& payload_json) {
  if (view == nullptr) return;
  auto it = listeners.find(event);
  if (it == listeners.end() || it->second <= 0) return;
  // The script is built with the launch's token as well as the event and payload.
  const std::string script = event_delivery_script(token, event, payload_json);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  release_heap_when_quiet();
}

// Splits at the first colon: "app:name" gives group "app" and op "name". With no colon, find gives
// npos, the group is the whole name, and npos + 1 wraps to 0, so op is the whole name too. A false
// return makes the caller reply "not supported".
bool Shell::Impl::run_shell_operation(const std::string& operation, CommandCall& call) {
  const auto group_end = operation.find(':');
  const std::string group = operation.substr(0, group_end);
  const std::string op = operation.substr(group_end + 1);
  const nlohmann::json& args = call.args;

  if (group == "app") {
    // The comma expression sends the reply and then returns true, meaning the operation was
    // handled.
    if (op == "name") return reply_value(call, config.app_name), true;
    if (op == "version") return reply_value(call, config.version), true;
    if (op == "identifier") return reply_value(call, config.identifier), true;
    if (op == "bundle_type") return reply_value(call, config.bundle_type), true;
    if (op == "supports_multiple_windows") return reply_value(call, false), true;
    if (op == "shell_version") {
      const std::string webkit = std::to_string(webkit_get_major_version()) + "." +
                                 std::to_string(webkit_get_minor_version()) + "." +
                                 std::to_string(webkit_get_micro_version());
      return reply_value(call, webkit), true;
    }
    return false;
  }

  if (group == "event") {
    auto event = args.find("event");
    if (event == args.end() || !event->is_string() ||
        !is_valid_event_name(event->get_ref<const std::string&>())) {
      reply_failure(call, "invalid argument `event` for " + operation);
      return true;
    }
    const std::string& name = event->get_ref<const std::string&>();
    if (op == "listen") {
      // Listeners are counted per name, so two listen calls need two unlisten calls before
      // delivery stops.
      ++listeners[name];
      auto handler = args.find("handler");
      // The handler argument is sent back unchanged as the result.
      reply_value(call, handler != args.end() ? *handler : nlohmann::json(nullptr));
      return true;
    }
    if (op == "unlisten") {
      auto it = listeners.find(name);
      // The entry is removed once its count reaches zero; unlisten on an unknown name still
      // succeeds.
      if (it != listeners.end() && --it->second <= 0) listeners.erase(it);
      reply_value(call, nullptr);
      return true;
    }
    if (op == "emit" || op == "emit_to") {
      auto payload = args.find("payload");
      deliver_event(name, json_text(payload != args.end() ? *payload : nlohmann::json(nullptr)));
      reply_value(call, nullptr);
      return true;
    }
    return false;
  }

  if (group == "process") {
    if (op == "exit") {
      auto code = args.find("code");
      // A missing or non-integer code exits with 0.
      const int exit_code = code != args.end() && code->is_number_integer() ? code->get<int>() : 0;
      // Reply first: the page's promise settles only if the process is still there.
      reply_value(call, nullptr);
      handle->exit(exit_code);
      return true;
    }
    if (op == "restart") {
      reply_value(call, nullptr);
      // Replied before restarting, as exit does; a failed restart is printed to stderr and the
      // process keeps running.
      handle->restart();
      return true;
    }
    return false;
  }

  if (group == "updater") {
    // Whether an updater operation was handled is left to the update handler, which takes
    // ownership of the call.
    return update_handler && update_handler(operation, std::move(call));
  }

  if (group == "window") return run_window_query(op, call);
  return false;
}

bool Shell::Impl::run_window_query(const std::string& query, CommandCall& call) {
  // Before the window exists, no window query is handled and the caller answers "not supported".
  if (window == nullptr) return false;
  GtkWindow* w = GTK_WINDOW(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  // With no GdkWindow yet, every state flag reads as unset.
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const int scale = gtk_widget_get_scale_factor(window);
  // Replies with the flag and returns true, so each query below is one line.
  auto flag = [&](bool value) { return reply_value(call, value), true; };

  if (query == "list") return reply_value(call, nlohmann::json::array({config.window_label})), true;
  if (query == "title") return reply_value(call, std::string(gtk_window_get_title(w))), true;
  if (query == "scale_factor") return reply_value(call, static_cast<double>(scale)), true;
  if (query == "inner_size") {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(view), &a);
    return reply_value(call, size_json(a.width, a.height, scale)), true;
  }
  if (query == "outer_size") {
    // Not yet realised: there is no frame, so the reported size is zero.
    if (gdk == nullptr) return reply_value(call, size_json(0, 0, scale)), true;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return reply_value(call,
                       nlohmann::json{{"width", frame.width * scale}, {"height", frame.height * scale}}),
           true;
  }
  if (query == "is_visible") return flag(gtk_widget_get_visible(window));
  if (query == "is_resizable") return flag(gtk_window_get_resizable(w));
  if (query == "is_decorated") return flag(gtk_window_get_decorated(w));
  if (query == "is_focused") return flag(gtk_window_is_active(w));
  if (query == "is_maximized") return flag(gtk_window_is_maximized(w));
  if (query == "is_minimized") return flag((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (query == "is_fullscreen") return flag((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (query == "is_always_on_top") return flag((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (query == "is_enabled") return flag(gtk_widget_get_sensitive(window));
  // The window keeps the system's minimise, maximise and close buttons.
  if (query == "is_maximizable" || query == "is_minimizable" || query == "is_closable") return flag(true);
  // An unknown query falls through to the caller's "not supported" reply.
  return false;
}

}  // namespace orbilux
