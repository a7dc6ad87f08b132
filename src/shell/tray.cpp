#include "shell/tray.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <utility>

#include "platform/linux/glib_handles.h"
#include "shell/appindicator_library.h"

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
  std::string tooltip;
  std::deque<std::string> item_ids;  // stable addresses for the signal data
  GObjectPtr<AppIndicator> indicator;
  GtkStatusIcon* fallback_icon = nullptr;  // while the XEmbed fallback is in use
  GObjectPtr<GDBusConnection> bus;         // the session bus; null without one
  std::string item_path;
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
//
// The library is opened, not linked: its type comes from its table, in place
// of the header's APP_INDICATOR_* macros, which call app_indicator_get_type.

AppIndicatorClass* g_parent_class = nullptr;

AppIndicatorClass* as_indicator_class(gpointer klass) {
  return G_TYPE_CHECK_CLASS_CAST(klass, appindicator_library().get_type(), AppIndicatorClass);
}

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
  g_parent_class = as_indicator_class(g_type_class_peek_parent(klass));
  AppIndicatorClass* cls = as_indicator_class(klass);
  cls->fallback = indicator_fallback;
  cls->unfallback = indicator_unfallback;
}

GType tray_indicator_type() {
  static GType type = [] {
    const GType parent = appindicator_library().get_type();
    GTypeQuery query;
    g_type_query(parent, &query);
    return g_type_register_static_simple(parent, "OrbiluxTrayIndicator", query.class_size,
                                         indicator_class_init, query.instance_size, nullptr,
                                         static_cast<GTypeFlags>(0));
  }();
  return type;
}

// --- a primary activation through the StatusNotifierItem -------------------
//
// The indicator's D-Bus interface has no Activate method, so a host's left
// click would only earn an UnknownMethod error. The call is answered here,
// before the library sees it, and the window is shown on the main thread.

gboolean on_activate_main_thread(gpointer) {
  show_window_for_primary_activation();
  return G_SOURCE_REMOVE;
}

GDBusMessage* activate_filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer) {
  // The filter owns `message`: returned, it goes on to the library; otherwise it ends here.
  // Runs on GDBus's worker thread; g_tray->item_path is fixed before the filter is added.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), ITEM_INTERFACE) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), g_tray->item_path.c_str()) != 0) {
    return message;
  }
  g_autoptr(GDBusMessage) call = message;
  if ((g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0) {
    g_autoptr(GDBusMessage) reply = g_dbus_message_new_method_reply(call);
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  }
  g_main_context_invoke(nullptr, on_activate_main_thread, nullptr);
  return nullptr;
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
  const AppIndicatorLibrary& indicators = appindicator_library();
  if (!indicators.ok()) return err("the tray icon cannot be made: " + indicators.error);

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
  tray->indicator.reset(G_TYPE_CHECK_INSTANCE_CAST(object, indicators.get_type(), AppIndicator));
  indicators.set_title(tray->indicator.get(), spec.tooltip.c_str());
  indicators.set_menu(tray->indicator.get(), GTK_MENU(menu.release()));
  indicators.set_status(tray->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);

  // The indicator publishes itself under its id with every character that a
  // D-Bus path cannot hold turned into '_'.
  std::string clean_id = spec.id;
  for (char& c : clean_id) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  tray->item_path = "/org/ayatana/NotificationItem/" + clean_id;
  if (tray->bus != nullptr) g_dbus_connection_add_filter(tray->bus.get(), activate_filter, nullptr, nullptr);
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
