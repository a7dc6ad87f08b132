// XFCE: the backdrop properties of xfconf's xfce4-desktop channel, over D-Bus.
#include <gio/gio.h>

#include <algorithm>
#include <set>

#include "wallpaper/linux/backends.h"

namespace orbilux::linux_wallpaper {

namespace {

// The xfconf channel that every property below is read from and written to.
constexpr const char* CHANNEL = "xfce4-desktop";
constexpr int IMAGE_STYLE_ZOOMED = 5;
// The suffix that marks a property as a backdrop; cutting it off gives the backdrop's base.
constexpr std::string_view LAST_IMAGE = "/last-image";

// Removes the remote error name that GDBus puts in front of the message, leaving only the text.
// The error must not be null.
std::string message_of(GError* error) {
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

// A blocking call to the xfconf daemon on `bus`, with a 30-second timeout. It returns null and
// sets *error on failure, including a reply whose type is not reply_type.
GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* reply_type,
               GError** error) {
  return g_dbus_connection_call_sync(bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", method,
                                     args, reply_type, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, error);
}

// "/backdrop/screen0/monitorHDMI-1/workspace0" for each last-image property.
Result<std::vector<std::string>, std::string> known_backdrops(GDBusConnection* bus) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = call(bus, "GetAllProperties", g_variant_new("(ss)", CHANNEL, "/backdrop"),
                                   G_VARIANT_TYPE("(a{sv})"), &error);
  std::vector<std::string> bases;
  if (reply == nullptr) {
    // A desktop whose backdrop was never changed has no such properties yet.
    g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
    // Only these two remote errors mean that nothing is stored yet and give an empty list; any
    // other error, or a local one with no remote name, is a failure.
    const bool none = remote != nullptr && (g_str_equal(remote, "org.xfce.Xfconf.Error.PropertyNotFound") ||
                                            g_str_equal(remote, "org.xfce.Xfconf.Error.ChannelNotFound"));
    if (!none) return err(message_of(error));
    return bases;
  }
  // The reply is a one-element tuple; child 0 is the a{sv} dictionary.
  g_autoptr(GVariant) properties = g_variant_get_child_value(reply, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const gchar* key = nullptr;
  GVariant* next = nullptr;
  // "&s" borrows the key from the dictionary, so the key needs no free; the value comes out as a
  // new reference, which the g_autoptr on the next line takes.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &next)) {
    g_autoptr(GVariant) value = next;
    std::string_view k(key);
    // Only per-monitor last-image keys count. For example,
    // "/backdrop/screen0/monitorHDMI-1/workspace0/last-image" gives
    // "/backdrop/screen0/monitorHDMI-1/workspace0". Keys without "/monitor" are skipped.
    if (k.starts_with("/backdrop/screen") && k.ends_with(LAST_IMAGE) &&
        k.find("/monitor") != std::string_view::npos) {
      bases.emplace_back(k.substr(0, k.size() - LAST_IMAGE.size()));
    }
  }
  // Sorted so that bases.front() in choose_backdrops does not depend on the daemon's order;
  // monitorDP-1 comes before monitorHDMI-1.
  std::sort(bases.begin(), bases.end());
  return bases;
}

// "/backdrop/screen0/monitorHDMI-1" of a backdrop base.
std::string monitor_of(const std::string& base) {
  // A base without "/workspace" is returned whole.
  const std::size_t ws = base.rfind("/workspace");
  return ws == std::string::npos ? base : base.substr(0, ws);
}

// With AllDisplays, returns every base. Otherwise it returns every workspace of one monitor: the
// one main_monitor_index picks, if any base belongs to it, or else the monitor of the first sorted
// base.
std::vector<std::string> choose_backdrops(std::vector<std::string> bases, DisplayScope scope) {
  const std::vector<X11Monitor> monitors = x11_monitors();
  if (bases.empty()) {
    // Nothing set yet: one backdrop per monitor, as xfdesktop names them.
    for (const X11Monitor& m : monitors)
      bases.push_back("/backdrop/screen0/monitor" + m.name + "/workspace0");
    // When x11_monitors reports no monitors, one default backdrop is used, so the list is never
    // empty.
    if (bases.empty()) bases.push_back("/backdrop/screen0/monitor0/workspace0");
  }
  if (scope == DisplayScope::AllDisplays) return bases;

  std::string chosen = monitor_of(bases.front());
  if (!monitors.empty()) {
    const std::string primary = "/backdrop/screen0/monitor" + monitors[main_monitor_index(monitors)].name;
    if (std::any_of(bases.begin(), bases.end(),
                    [&](const std::string& b) { return monitor_of(b) == primary; })) {
      chosen = primary;
    }
  }
  std::vector<std::string> out;
  for (const std::string& b : bases) {
    if (monitor_of(b) == chosen) out.push_back(b);
  }
  return out;
}

}  // namespace

// Checks the path, connects to the session bus, lists and chooses the backdrops, then writes the
// style and image of each one. The first error stops all further writes; the backdrops already
// written keep the new values.
SetResult set_xfce_wallpaper(const std::filesystem::path& file, DisplayScope scope) {
  // An xfconf string is UTF-8; a path that is not cannot be stored as it is.
  if (!g_utf8_validate(file.c_str(), -1, nullptr))
    return err(failed("the wallpaper path is not valid UTF-8"));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return err(failed(message_of(error)));

  auto bases = known_backdrops(bus);
  if (!bases.ok()) return err(failed(bases.error()));
  for (const std::string& base : choose_backdrops(std::move(*bases), scope)) {
    // The style first, so xfdesktop never shows the new picture in the old style.
    const std::string style = base + "/image-style";
    const std::string image = base + std::string(LAST_IMAGE);
    // Sunk so that this scope owns a reference, which g_autoptr drops, while the packed call
    // arguments take one of their own.
    g_autoptr(GVariant) style_value = g_variant_ref_sink(g_variant_new_int32(IMAGE_STYLE_ZOOMED));
    g_autoptr(GVariant) image_value = g_variant_ref_sink(g_variant_new_string(file.c_str()));
    const std::pair<const std::string*, GVariant*> writes[] = {{&style, style_value}, {&image, image_value}};
    for (const auto& [property, value] : writes) {
      // A GError must be null before it is passed to another call, so the loop stops at the first
      // failure.
      if (error != nullptr) break;
      // The reply is held only so that it is freed; a null reply type accepts any reply.
      g_autoptr(GVariant) reply = call(
          bus, "SetProperty", g_variant_new("(ssv)", CHANNEL, property->c_str(), value), nullptr, &error);
    }
    if (error != nullptr) break;
  }
  if (error != nullptr) return err(failed(message_of(error)));
  return Ok{};
}

}  // namespace orbilux::linux_wallpaper
