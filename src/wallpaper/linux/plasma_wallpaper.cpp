// KDE Plasma: a desktop script sent to the shell's evaluateScript on the session bus.
#include <gio/gio.h>

#include <cstdio>

#include "wallpaper/linux/backends.h"

namespace orbilux::linux_wallpaper {

namespace {

// A JavaScript string literal holding `text` exactly, whatever it contains.
std::string js_string_literal(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line inside a literal in older JavaScript.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string plasma_script(const std::string& uri, DisplayScope scope) {
  // Written for ES5 so any Plasma version's script engine takes it. FillMode 2
  // is "scaled and cropped" (fills the screen, keeps the proportions).
  return std::string(
             "(function (uri, firstScreenOnly) {\n"
             "  var all = desktops();\n"
             "  for (var i = 0; i < all.length; i++) {\n"
             "    var d = all[i];\n"
             "    if (firstScreenOnly && d.screen !== 0) continue;\n"
             "    d.wallpaperPlugin = \"org.kde.image\";\n"
             "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
             "    d.writeConfig(\"Image\", uri);\n"
             "    d.writeConfig(\"FillMode\", 2);\n"
             "  }\n"
             "})(") +
         js_string_literal(uri) + (scope == DisplayScope::MainDisplay ? ", true" : ", false") + ");\n";
}

SetResult set_plasma_wallpaper(const std::filesystem::path& file, DisplayScope scope) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return err(failed(error->message));
  const std::string script = plasma_script(file_uri(file), scope);
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript",
      g_variant_new("(s)", script.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
  if (reply == nullptr) {
    g_dbus_error_strip_remote_error(error);
    return err(failed(error->message));
  }
  return Ok{};
}

}  // namespace orbilux::linux_wallpaper
