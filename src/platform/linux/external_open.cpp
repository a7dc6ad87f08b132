// Links and files on Linux desktops: GIO's default handler for the link's
// scheme, and the file manager's D-Bus interface for showing a file (Nautilus,
// Dolphin, Nemo, Caja, Thunar implement org.freedesktop.FileManager1), with the
// folder opened by its default handler where no file manager offers it.
// Programs are started directly from their desktop entries: no shell.
#include <gio/gio.h>

#include <cstdio>

#include "platform/external_open.h"

namespace orbilux {
namespace {

void note_failure(const char* what, const GError* error) {
  // Nothing reaches the page; standard error is for whoever started us.
  std::fprintf(stderr, "Orbilux: %s: %s\n", what, error != nullptr ? error->message : "unknown error");
}

bool launch_default_for_uri(const char* uri) {
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return true;
  note_failure("no program opened the address", error);
  return false;
}

bool show_items(const char* uri) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    note_failure("no session bus for the file manager", error);
    return false;
  }
  const char* uris[] = {uri, nullptr};
  // No such service is common: the folder is opened instead.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  return reply != nullptr;
}

}  // namespace

void open_link(const std::string& link) { launch_default_for_uri(link.c_str()); }

void reveal_file(const std::filesystem::path& file) {
  // GFile turns any bytes of a path (relative ones against the working folder)
  // into a well-formed file URI.
  g_autoptr(GFile) g_file = g_file_new_for_path(file.c_str());
  g_autofree char* uri = g_file_get_uri(g_file);
  if (show_items(uri)) return;
  g_autoptr(GFile) folder = g_file_get_parent(g_file);
  if (folder == nullptr) return;
  g_autofree char* folder_uri = g_file_get_uri(folder);
  launch_default_for_uri(folder_uri);
}

}  // namespace orbilux
