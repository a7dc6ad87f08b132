#include "platform/linux/session_instance.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/linux/glib_handles.h"

namespace orbilux {
namespace {

constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
constexpr const char* ACTIVATION_XML =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// RequestName's flag and answers (the D-Bus specification).
constexpr guint32 NAME_DO_NOT_QUEUE = 4;
constexpr guint32 NAME_PRIMARY_OWNER = 1;
constexpr guint32 NAME_ALREADY_OWNER = 4;

constexpr int BUS_CALL_TIMEOUT_MS = 10000;
// The running program may still be starting when it is asked.
constexpr int ACTIVATE_TIMEOUT_MS = 30000;
// The program that starts its successor ends a few seconds later.
constexpr auto HANDOVER_LIMIT = std::chrono::seconds(60);
constexpr auto HANDOVER_POLL = std::chrono::milliseconds(50);
// Owners that end while they are asked leave the name to be claimed again.
constexpr int MAX_CLAIMS = 10;

std::string error_text(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

Result<GVariantPtr, std::string> bus_call(GDBusConnection* bus, const char* method, GVariant* args,
                                          const char* reply_type) {
  g_autoptr(GError) error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, BUS_CALL_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr) return err(std::string(method) + " failed: " + error_text(error));
  return GVariantPtr(reply);
}

Result<guint32, std::string> request_name(GDBusConnection* bus, const std::string& name, guint32 flags) {
  auto reply = bus_call(bus, "RequestName", g_variant_new("(su)", name.c_str(), flags), "(u)");
  if (!reply) return err(std::move(reply).error());
  guint32 answer = 0;
  g_variant_get(reply->get(), "(u)", &answer);
  return answer;
}

// The unique name that owns `name` now; none when nobody does.
std::optional<std::string> name_owner(GDBusConnection* bus, const std::string& name) {
  auto reply = bus_call(bus, "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)");
  if (!reply) return std::nullopt;
  const gchar* owner = nullptr;
  g_variant_get(reply->get(), "(&s)", &owner);
  return std::string(owner);
}

std::optional<pid_t> connection_pid(GDBusConnection* bus, const std::string& unique_name) {
  auto reply = bus_call(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", unique_name.c_str()), "(u)");
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply->get(), "(u)", &pid);
  return static_cast<pid_t>(pid);
}

// "com.example.App" -> "/com/example/App", as GApplication names its object.
std::string object_path(const std::string& bus_name) {
  std::string path = "/" + bus_name;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "Activate") == 0) (*static_cast<std::function<void()>*>(data))();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The program that started this one is handing over to it (the restart after
// an update) and ends in a moment: wait in the name's queue until then.
Result<SessionClaim, std::string> wait_for_parent(GDBusConnection* bus, const std::string& name) {
  auto queued = request_name(bus, name, 0);
  if (!queued) return err(std::move(queued).error());
  const std::string self = g_dbus_connection_get_unique_name(bus);
  const auto limit = std::chrono::steady_clock::now() + HANDOVER_LIMIT;
  while (std::chrono::steady_clock::now() < limit) {
    if (name_owner(bus, name) == self) return SessionClaim::Owner;
    std::this_thread::sleep_for(HANDOVER_POLL);
  }
  return err(std::string("the running Orbilux, which started this one, did not end"));
}

}  // namespace

Result<SessionClaim, std::string> claim_session_instance(const std::string& bus_name,
                                                         std::function<void()> on_activate) {
  g_autoptr(GError) error = nullptr;
  // The shared connection: it stays open as long as the process runs, and the
  // name with it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return SessionClaim::NoSessionBus;

  // Served from the main context before the name is claimed, so that a call
  // right after the claim finds it. Both live as long as the process.
  const std::string path = object_path(bus_name);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(ACTIVATION_XML, nullptr);
  auto* callback = new std::function<void()>(std::move(on_activate));
  if (g_dbus_connection_register_object(bus, path.c_str(), info->interfaces[0], &vtable, callback, nullptr,
                                        &error) == 0) {
    return err("the session bus object could not be registered: " + error_text(error));
  }

  for (int attempt = 0; attempt < MAX_CLAIMS; ++attempt) {
    auto answer = request_name(bus, bus_name, NAME_DO_NOT_QUEUE);
    if (!answer) return err(std::move(answer).error());
    if (*answer == NAME_PRIMARY_OWNER || *answer == NAME_ALREADY_OWNER) return SessionClaim::Owner;

    const std::optional<std::string> owner = name_owner(bus, bus_name);
    if (!owner) continue;  // it has just ended
    if (connection_pid(bus, *owner) == getppid()) return wait_for_parent(bus, bus_name);

    // Asked at its own connection, so that an owner that ends meanwhile
    // cannot pass the call on to another.
    GVariantBuilder no_data;
    g_variant_builder_init(&no_data, G_VARIANT_TYPE_VARDICT);
    g_clear_error(&error);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, owner->c_str(), path.c_str(), APPLICATION_INTERFACE, "Activate",
                                    g_variant_new("(a{sv})", &no_data), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                    ACTIVATE_TIMEOUT_MS, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return SessionClaim::ShownRunning;
    }
    if (name_owner(bus, bus_name) != owner) continue;  // it ended while it was asked
    return err("the running Orbilux did not answer: " + error_text(error));
  }
  return err(std::string("the running Orbilux kept ending while it was asked"));
}

}  // namespace orbilux
