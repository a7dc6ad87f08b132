#include "shell/tray.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/linux/glib_handles.h"

namespace orbilux {

namespace {

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// How long closing the window may wait for the watcher's answer.
constexpr int WATCHER_QUERY_TIMEOUT_MS = 500;

// The one tray of the process; never freed (the tray lives until exit).
struct TrayContext {
  std::function<void(std::string_view id)> on_menu_item;
  std::function<void(const TrayIconEvent& event)> on_icon_event;
  std::function<void()> on_host_gone;
  std::string tooltip;
  std::deque<std::string> item_ids;  // stable addresses for the signal data
  GObjectPtr<AppIndicator> indicator;
  GtkStatusIcon* fallback_icon = nullptr;  // while the XEmbed fallback is in use
  GObjectPtr<GDBusConnection> bus;         // the session bus; null without one
  std::string item_path;
  bool watcher_seen = false;  // a watcher owns its name, as far as the main loop has heard
};
TrayContext* g_tray = nullptr;

// A menu not yet handed to the indicator, destroyed on the way out of a failure.
struct WidgetDestroy {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// --- the indicator with our left click on its XEmbed fallback ---------------
//
// libayatana-appindicator turns itself into a GtkStatusIcon where no
// StatusNotifierItem host runs. A left click on that icon ("activate") pops up
// the menu; a subclass is the library's own way to reach the icon, so that the
// same click also brings the main window forward.

AppIndicatorClass* g_parent_class = nullptr;

void show_window_for_primary_activation() {
  if (g_tray == nullptr || !g_tray->on_icon_event) return;
  g_tray->on_icon_event(
      TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
}

void on_status_icon_activate(GtkStatusIcon*, gpointer) { show_window_for_primary_activation(); }

// The XEmbed icon lives in an X11 tray: on any other display (Wayland) the
// library's fallback builds X11 parts on it, with a GTK critical for each, and
// no tray could show it. There the indicator only waits for a host.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkStatusIcon* indicator_fallback(AppIndicator* self) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return nullptr;
  GtkStatusIcon* icon = g_parent_class->fallback != nullptr ? g_parent_class->fallback(self) : nullptr;
  if (icon != nullptr && g_tray != nullptr) {
    gtk_status_icon_set_tooltip_text(icon, g_tray->tooltip.c_str());
    gtk_status_icon_set_title(icon, g_tray->tooltip.c_str());
    g_signal_connect(icon, "activate", G_CALLBACK(on_status_icon_activate), nullptr);
    g_tray->fallback_icon = icon;
  }
  return icon;
}
G_GNUC_END_IGNORE_DEPRECATIONS

void indicator_unfallback(AppIndicator* self, GtkStatusIcon* icon) {
  if (g_tray != nullptr && g_tray->fallback_icon == icon) g_tray->fallback_icon = nullptr;
  if (g_parent_class->unfallback != nullptr) g_parent_class->unfallback(self, icon);
}

void indicator_class_init(gpointer klass, gpointer) {
  g_parent_class = APP_INDICATOR_CLASS(g_type_class_peek_parent(klass));
  AppIndicatorClass* cls = APP_INDICATOR_CLASS(klass);
  cls->fallback = indicator_fallback;
  cls->unfallback = indicator_unfallback;
}

GType tray_indicator_type() {
  static GType type = [] {
    GTypeQuery query;
    g_type_query(APP_INDICATOR_TYPE, &query);
    return g_type_register_static_simple(APP_INDICATOR_TYPE, "OrbiluxTrayIndicator", query.class_size,
                                         indicator_class_init, query.instance_size, nullptr,
                                         static_cast<GTypeFlags>(0));
  }();
  return type;
}

// --- a primary activation through the StatusNotifierItem -------------------
//
// A host sends Activate (a left click) only to an item that says it is more
// than a menu: an item without an ItemIsMenu property is taken for a menu
// (XFCE's tray opens the menu on a left click then, and the right click too).
// The indicator neither publishes the property nor answers Activate, so both
// are added on the session bus connection, where every call reaches the
// library and every answer leaves it: Activate is answered here and shows
// the window, a Get of ItemIsMenu is answered false, and false joins each
// answer of the library to a GetAll of the item's properties.

constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";
constexpr const char* ITEM_IS_MENU = "ItemIsMenu";
// GetAll calls whose answers are still to come; a host has one or two out at
// a time, and an answer that never leaves is forgotten past this many.
constexpr std::size_t PENDING_GET_ALL_LIMIT = 64;

struct PendingCall {
  std::string sender;
  guint32 serial = 0;
};
std::mutex g_pending_mu;
std::deque<PendingCall> g_pending_get_all;  // guarded by g_pending_mu

gboolean on_activate_main_thread(gpointer) {
  show_window_for_primary_activation();
  return G_SOURCE_REMOVE;
}

// Answers `call` with `body` (none when null) unless the caller wants no answer.
void answer(GDBusConnection* bus, GDBusMessage* call, GVariant* body) {
  if ((g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0) {
    if (body != nullptr) g_variant_unref(g_variant_ref_sink(body));
    return;
  }
  g_autoptr(GDBusMessage) reply = g_dbus_message_new_method_reply(call);
  if (body != nullptr) g_dbus_message_set_body(reply, body);
  g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
}

// Whether the body of `call` begins with the item's interface name, and what
// follows it: GetAll("org.kde.StatusNotifierItem"), Get(it, "ItemIsMenu").
bool names_item_interface(GDBusMessage* call, const char* type, const char** property) {
  GVariant* body = g_dbus_message_get_body(call);
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE(type))) return false;
  const char* interface = nullptr;
  if (property != nullptr) {
    g_variant_get(body, "(&s&s)", &interface, property);
  } else {
    g_variant_get(body, "(&s)", &interface);
  }
  return g_strcmp0(interface, ITEM_INTERFACE) == 0;
}

// An incoming call: answered here (the message ends here, nullptr) or passed on.
GDBusMessage* filter_call(GDBusConnection* bus, GDBusMessage* message) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_path(message), g_tray->item_path.c_str()) != 0) {
    return message;
  }
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  if (g_strcmp0(interface, ITEM_INTERFACE) == 0 && g_strcmp0(member, "Activate") == 0) {
    g_autoptr(GDBusMessage) call = message;
    answer(bus, call, nullptr);
    g_main_context_invoke(nullptr, on_activate_main_thread, nullptr);
    return nullptr;
  }
  if (g_strcmp0(interface, PROPERTIES_INTERFACE) != 0) return message;
  const char* property = nullptr;
  if (g_strcmp0(member, "Get") == 0 && names_item_interface(message, "(ss)", &property) &&
      g_strcmp0(property, ITEM_IS_MENU) == 0) {
    g_autoptr(GDBusMessage) call = message;
    answer(bus, call, g_variant_new("(v)", g_variant_new_boolean(FALSE)));
    return nullptr;
  }
  if (g_strcmp0(member, "GetAll") == 0 && names_item_interface(message, "(s)", nullptr) &&
      g_dbus_message_get_sender(message) != nullptr) {
    const std::lock_guard<std::mutex> lock(g_pending_mu);
    if (g_pending_get_all.size() == PENDING_GET_ALL_LIMIT) g_pending_get_all.pop_front();
    g_pending_get_all.push_back({g_dbus_message_get_sender(message), g_dbus_message_get_serial(message)});
  }
  return message;
}

// An outgoing message: the library's answer to a GetAll noted above leaves
// with ItemIsMenu false added; everything else as it is.
GDBusMessage* filter_answer(GDBusMessage* message) {
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
  const char* destination = g_dbus_message_get_destination(message);
  const guint32 serial = g_dbus_message_get_reply_serial(message);
  {
    const std::lock_guard<std::mutex> lock(g_pending_mu);
    auto pending =
        std::find_if(g_pending_get_all.begin(), g_pending_get_all.end(), [&](const PendingCall& c) {
          return c.serial == serial && g_strcmp0(c.sender.c_str(), destination) == 0;
        });
    if (pending == g_pending_get_all.end()) return message;
    g_pending_get_all.erase(pending);
  }
  GVariant* body = g_dbus_message_get_body(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || body == nullptr ||
      !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
    return message;
  }
  GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
  if (copy == nullptr) return message;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_autoptr(GVariant) published = g_variant_get_child_value(body, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, published);
  const char* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(&iter, "{&sv}", &name, &value)) {
    if (g_strcmp0(name, ITEM_IS_MENU) != 0) g_variant_builder_add(&properties, "{sv}", name, value);
  }
  g_variant_builder_add(&properties, "{sv}", ITEM_IS_MENU, g_variant_new_boolean(FALSE));
  g_dbus_message_set_body(copy, g_variant_new("(a{sv})", &properties));
  g_object_unref(message);
  return copy;
}

GDBusMessage* item_filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer) {
  // The filter owns `message`: what it returns goes on (to the library, or
  // out to the bus); a message it answers itself ends here.
  // Runs on GDBus's worker thread; g_tray->item_path is fixed before the filter is added.
  return incoming ? filter_call(bus, message) : filter_answer(message);
}

// --- the host leaving ------------------------------------------------------

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  if (g_tray != nullptr) g_tray->watcher_seen = true;
}

// A panel that crashes or is restarted takes its watcher and the icon with it.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer) {
  if (g_tray == nullptr || !g_tray->watcher_seen) return;
  g_tray->watcher_seen = false;
  if (g_tray->on_host_gone) g_tray->on_host_gone();
}

// --- the menu ----------------------------------------------------------------

void on_item_activate(GtkMenuItem*, gpointer id) {
  if (g_tray == nullptr || !g_tray->on_menu_item) return;
  g_tray->on_menu_item(*static_cast<const std::string*>(id));
}

void append_entries(TrayContext& tray, GtkMenuShell* menu, const std::vector<TrayMenuEntry>& entries) {
  for (const TrayMenuEntry& entry : entries) {
    GtkWidget* widget = nullptr;
    switch (entry.kind) {
      case TrayMenuEntry::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case TrayMenuEntry::Kind::Submenu: {
        widget = gtk_menu_item_new_with_label(entry.label.c_str());
        GtkWidget* submenu = gtk_menu_new();
        append_entries(tray, GTK_MENU_SHELL(submenu), entry.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        break;
      }
      case TrayMenuEntry::Kind::Item: {
        widget = gtk_menu_item_new_with_label(entry.label.c_str());
        const std::string* id = &tray.item_ids.emplace_back(entry.id);
        g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), const_cast<std::string*>(id));
        break;
      }
    }
    gtk_menu_shell_append(menu, widget);
  }
}

// --- the icon file -----------------------------------------------------------

// Whether `png` is an image the tray host can show; the reason when not.
Result<void, std::string> check_icon_png(std::string_view png) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", &error);
  bool readable =
      loader != nullptr &&
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error);
  if (loader != nullptr && !readable && error == nullptr) gdk_pixbuf_loader_close(loader, nullptr);
  if (!readable) {
    std::string why = error != nullptr ? error->message : "not a PNG image";
    return err("the tray icon is not a readable PNG image: " + why);
  }
  return Ok{};
}

// Indicators name their icon by file for the tray host to read, so the PNG
// goes to a file of the user's own runtime folder, named by its content: a
// second instance shares it and nothing piles up.
Result<std::string, std::string> write_icon_file(std::string_view png) {
  g_autofree gchar* digest =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(png.data()), png.size());
  const std::string dir = std::string(g_get_user_runtime_dir()) + "/orbilux";
  const std::string path = dir + "/tray-icon-" + std::string(digest, 16) + ".png";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return err("its folder " + dir + " could not be made: " + g_strerror(errno));
  }
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), png.data(), static_cast<gssize>(png.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    return err(std::string(error->message));
  }
  return path;
}

}  // namespace

Result<void, std::string> create_tray(TraySpec spec) {
  if (g_tray != nullptr) return err(std::string("the tray icon exists already"));
  if (gdk_display_get_default() == nullptr) return err(std::string("the tray icon needs a display"));

  std::string icon;
  if (!spec.icon_png.empty()) {
    if (auto readable = check_icon_png(spec.icon_png); !readable) return readable;
    auto written = write_icon_file(spec.icon_png);
    if (written.ok()) {
      icon = std::move(written).value();
    } else {
      // A runtime folder that cannot be used, a full disk: the tray still
      // works, with the installed theme icon of that name or none at all.
      icon = spec.icon_name;
      std::fprintf(stderr,
                   "the tray icon's picture could not be written (%s); the tray uses the icon named \"%s\"\n",
                   written.error().c_str(), icon.c_str());
      std::fflush(stderr);
    }
  }

  auto tray = std::make_unique<TrayContext>();
  tray->on_menu_item = std::move(spec.on_menu_item);
  tray->on_icon_event = std::move(spec.on_icon_event);
  tray->on_host_gone = std::move(spec.on_host_gone);
  tray->tooltip = spec.tooltip;
  // The fallback may be built while the indicator is constructed: g_tray must be set by then.
  g_tray = tray.get();

  // The session bus is made ready here, before the indicator asks for it on
  // its own: an indicator whose asynchronous request raced this one was seen
  // to end up without a connection, never registering its icon.
  tray->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));

  std::unique_ptr<GtkWidget, WidgetDestroy> menu(gtk_menu_new());
  append_entries(*tray, GTK_MENU_SHELL(menu.get()), spec.menu);
  gtk_widget_show_all(menu.get());

  GObject* object =
      static_cast<GObject*>(g_object_new(tray_indicator_type(), "id", spec.id.c_str(), "category",
                                         "ApplicationStatus", "icon-name", icon.c_str(), nullptr));
  if (object == nullptr) {
    g_tray = nullptr;
    return err(std::string("the tray indicator could not be created"));
  }
  tray->indicator.reset(APP_INDICATOR(object));
  app_indicator_set_title(tray->indicator.get(), spec.tooltip.c_str());
  app_indicator_set_menu(tray->indicator.get(), GTK_MENU(menu.release()));
  app_indicator_set_status(tray->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);

  // The indicator publishes itself under its id with every character that a
  // D-Bus path cannot hold turned into '_'.
  std::string clean_id = spec.id;
  for (char& c : clean_id) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  tray->item_path = "/org/ayatana/NotificationItem/" + clean_id;
  if (tray->bus != nullptr) {
    g_dbus_connection_add_filter(tray->bus.get(), item_filter, nullptr, nullptr);
    g_bus_watch_name_on_connection(tray->bus.get(), WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_watcher_appeared, on_watcher_vanished, nullptr, nullptr);
  }
  // From here the tray lives until the process ends.
  (void)tray.release();
  return Ok{};
}

bool tray_host_present() {
  if (g_tray == nullptr) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (g_tray->fallback_icon != nullptr && gtk_status_icon_is_embedded(g_tray->fallback_icon)) return true;
  // Once the indicator has given up on the watcher for the XEmbed icon, only
  // that icon's tray counts.
  if (g_tray->fallback_icon != nullptr) return false;
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The indicator's "connected" flag is no measure here: it turns true only
  // once the indicator has found the watcher from the main loop, a moment
  // after the window first appears, and a close in that moment would then
  // minimise the window (with no window manager: do nothing at all) although
  // a host is there to show the icon. Until the indicator gives up on the
  // watcher, the watcher's own word on its host decides.
  if (g_tray->bus == nullptr) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      g_tray->bus.get(), WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, WATCHER_QUERY_TIMEOUT_MS, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
}

std::string tray_item_object_path() { return g_tray != nullptr ? g_tray->item_path : std::string(); }

}  // namespace orbilux
