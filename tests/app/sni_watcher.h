// Test support: a stand-in StatusNotifierWatcher (the tray host's registry)
// owned by the test on the session bus, and a client for an item's menu
// (com.canonical.dbusmenu). Test code only.
//
// Threads: the watcher serves D-Bus on a thread of its own, so the test may
// block while the program under test registers; every member is thread-safe.
// The menu client makes blocking calls on a connection of its own.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_handles.h"

namespace orbilux::testing {

class SniWatcher {
 public:
  struct Item {
    std::string bus_name;  // the sender's unique name
    std::string path;      // the item's object path
  };

  // Owns org.kde.StatusNotifierWatcher on the session bus before it returns;
  // `host_registered` is what IsStatusNotifierHostRegistered answers.
  explicit SniWatcher(bool host_registered = true);
  // Gives the name up and stops serving.
  ~SniWatcher();
  SniWatcher(const SniWatcher&) = delete;
  SniWatcher& operator=(const SniWatcher&) = delete;

  std::vector<Item> items() const;
  // Waits for the first registered item; none after `limit` (a hang guard).
  std::optional<Item> wait_for_item(std::chrono::seconds limit = std::chrono::seconds(20)) const;

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer self);
  void serve();

  const bool host_registered_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Item> items_;  // guarded by mu_
  bool ready_ = false;       // guarded by mu_
  bool owned_ = false;       // guarded by mu_
  // Owned by the serving thread, which makes them and releases them when it ends.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// One node of a dbusmenu layout.
struct MenuNode {
  std::int32_t id = 0;
  std::string type;  // "" for a standard item, "separator"
  std::string label;
  bool visible = true;
  bool enabled = true;
  std::string children_display;  // "submenu" for a submenu
  std::vector<MenuNode> children;
};

// A client of one StatusNotifierItem on its own session-bus connection.
class SniItemClient {
 public:
  explicit SniItemClient(SniWatcher::Item item);
  ~SniItemClient();
  SniItemClient(const SniItemClient&) = delete;
  SniItemClient& operator=(const SniItemClient&) = delete;

  // A property of org.kde.StatusNotifierItem; empty variant type on failure.
  std::optional<std::string> string_property(const char* name);
  // A boolean property of org.kde.StatusNotifierItem; nullopt when it cannot
  // be read as one.
  std::optional<bool> bool_property(const char* name);
  // Every property at once (a{sv}), as a host reads them with GetAll; null on failure.
  GVariantPtr all_properties();
  // The item's Menu object path.
  std::string menu_path();
  // com.canonical.dbusmenu.GetLayout of the whole menu.
  std::optional<MenuNode> layout();
  // The id of the item with `label` anywhere in the menu; -1 when none.
  std::int32_t find_id(const std::string& label);
  // com.canonical.dbusmenu.Event(id, "clicked", …): true when the call succeeded.
  bool click(std::int32_t id);
  bool click_label(const std::string& label) { return click(find_id(label)); }
  // Calls a method of org.kde.StatusNotifierItem with (ii) or (u) arguments;
  // the error's D-Bus name, or "" on success.
  std::string call_item(const char* method, GVariant* args);

 private:
  SniWatcher::Item item_;
  GObjectPtr<GDBusConnection> bus_;
};

}  // namespace orbilux::testing
