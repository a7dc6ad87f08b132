#include "sni_watcher.h"

#include <stdexcept>

namespace orbilux::testing {

namespace {

// Only interfaces[0] is exported. The method handler acts on RegisterStatusNotifierItem alone, and
// every other method gets an empty reply.
constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// A private connection, not the shared session singleton, so closing it drops its names at once
// without touching any other user of the bus.
GObjectPtr<GDBusConnection> new_session_connection() {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // A null address comes with error set, so error->message is readable here.
  if (address == nullptr) throw std::runtime_error(std::string("no session bus: ") + error->message);
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (bus == nullptr)
    throw std::runtime_error(std::string("session bus connection failed: ") + error->message);
  return bus;
}

// Each dbusmenu node is (id, properties, children), with every child wrapped in a variant; the
// tree is walked recursively. A property that is absent leaves the MenuNode field at its default.
MenuNode parse_node(GVariant* node) {
  MenuNode out;
  g_autoptr(GVariant) props = nullptr;
  g_autoptr(GVariant) children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
  const gchar* text = nullptr;
  // "&s" only borrows the string from props, so it is copied into std::string before props is
  // freed.
  if (g_variant_lookup(props, "label", "&s", &text)) out.label = text;
  if (g_variant_lookup(props, "type", "&s", &text)) out.type = text;
  if (g_variant_lookup(props, "children-display", "&s", &text)) out.children_display = text;
  gboolean flag = TRUE;
  if (g_variant_lookup(props, "visible", "b", &flag)) out.visible = flag;
  if (g_variant_lookup(props, "enabled", "b", &flag)) out.enabled = flag;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* next = nullptr;
  // Each step hands back a new reference, which the autoptr child takes over.
  while (g_variant_iter_next(&iter, "v", &next)) {
    g_autoptr(GVariant) child = next;
    out.children.push_back(parse_node(child));
  }
  return out;
}

// Depth-first and preorder, the root included, so the first node carrying the label wins; -1 when
// none does.
std::int32_t find_in(const MenuNode& node, const std::string& label) {
  if (node.label == label) return node.id;
  for (const MenuNode& c : node.children) {
    std::int32_t id = find_in(c, label);
    if (id >= 0) return id;
  }
  return -1;
}

}  // namespace

// --- SniWatcher ----------------------------------------------------------------

SniWatcher::SniWatcher(bool host_registered) : host_registered_(host_registered) {
  thread_ = std::thread([this] { serve(); });
  std::unique_lock<std::mutex> lock(mu_);
  // serve sets ready_ after its name request, whether or not that request succeeded.
  cv_.wait(lock, [&] { return ready_; });
  if (!owned_) {
    lock.unlock();
    // Without ownership serve returns without running its loop, so this join ends. The join has to
    // come before the throw: a joinable std::thread destroyed during unwinding would terminate the
    // process.
    thread_.join();
    throw std::runtime_error("org.kde.StatusNotifierWatcher could not be owned");
  }
}

SniWatcher::~SniWatcher() {
  // The quit is handed to the watcher thread's context. That thread then does its own teardown,
  // which the join waits for.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
}

void SniWatcher::serve() {
  // Made and released on this thread; the destructor only asks the loop to quit.
  const GMainContextPtr context(g_main_context_new());
  const GMainLoopPtr loop(g_main_loop_new(context.get(), FALSE));
  // The context is pushed as this thread's default before the object is registered. GDBus
  // dispatches the object's calls in the default context of the thread that registers it, so they
  // run on this loop.
  const ThreadDefaultContext in_context(context.get());
  context_ = context.get();
  loop_ = loop.get();
  GObjectPtr<GDBusConnection> bus;
  guint object_id = 0;
  // A failed connection leaves bus null and owned_ false, and the constructor then throws.
  try {
    bus = new_session_connection();
  } catch (const std::exception&) {
  }
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
  if (bus != nullptr) {
    static const GDBusInterfaceVTable vtable = {
        &SniWatcher::on_method_call, &SniWatcher::on_get_property, nullptr, {}};
    // this is passed as user data, which lets the static handlers reach the instance. The object
    // is registered before the name is requested, so calls that arrive right after ownership find
    // it.
    object_id = g_dbus_connection_register_object(bus.get(), "/StatusNotifierWatcher", info->interfaces[0],
                                                  &vtable, this, nullptr, nullptr);
    // DO_NOT_QUEUE makes the request fail instead of waiting behind an existing watcher. A failed
    // call leaves result at 0, so owned_ is false.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0x4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 result = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &result);
    std::lock_guard<std::mutex> lock(mu_);
    owned_ = result == 1;  // PRIMARY_OWNER
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    ready_ = true;
  }
  cv_.notify_all();
  bool serving;
  {
    std::lock_guard<std::mutex> lock(mu_);
    serving = owned_;
  }
  // Runs until the destructor's quit request is dispatched here.
  if (serving) g_main_loop_run(loop.get());
  if (bus != nullptr) {
    if (object_id != 0) g_dbus_connection_unregister_object(bus.get(), object_id);
    // Unregistering and closing come before the loop and context are freed, so nothing is left
    // dispatching into them.
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);  // releases the name at once
  }
  // The connection and the node info go first, then this thread's default
  // context is given back, then the loop and the context (with any source
  // still attached, such as the quit request).
}

// Runs on the watcher thread.
void SniWatcher::on_method_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                                const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                                gpointer data) {
  auto* self = static_cast<SniWatcher*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    // An item names either its object path (its bus name is the sender) or a
    // bus name (with the standard path).
    Item item = service[0] == '/' ? Item{sender, service} : Item{service, "/StatusNotifierItem"};
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->items_.push_back(item);
    }
    // Wakes any wait_for_item caller.
    self->cv_.notify_all();
    // A null destination broadcasts. The argument joins name and path, e.g.
    // ":1.42/StatusNotifierItem".
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", (item.bus_name + item.path).c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Any property other than the two named here is answered with the RegisteredStatusNotifierItems
// list.
GVariant* SniWatcher::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError**, gpointer data) {
  auto* self = static_cast<SniWatcher*>(data);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
    return g_variant_new_boolean(self->host_registered_);
  }
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  // items() takes mu_ itself and returns a copy, which is why no lock is held here.
  for (const Item& item : self->items()) {
    g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
  }
  return g_variant_builder_end(&names);
}

// Returns a copy, so callers can iterate without holding mu_ while the watcher thread appends.
std::vector<SniWatcher::Item> SniWatcher::items() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_;
}

// Returns at once if an item is already recorded. It gives the first item registered, not the
// newest, and nullopt once limit passes with none.
std::optional<SniWatcher::Item> SniWatcher::wait_for_item(std::chrono::seconds limit) const {
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
  return items_.front();
}

// --- SniItemClient -------------------------------------------------------------

SniItemClient::SniItemClient(SniWatcher::Item item)
    : item_(std::move(item)), bus_(new_session_connection()) {}

// Closing the connection ends the client's unique name together with the client.
SniItemClient::~SniItemClient() { g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr); }

namespace {

// Returns nullptr when the call fails or times out after 10 s. The variant unwrapped from "(v)" is
// a new reference, owned by the returned pointer.
GVariantPtr get_property(GDBusConnection* bus, const std::string& name, const std::string& path,
                         const char* property) {
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", property),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  return GVariantPtr(value);
}

}  // namespace

std::optional<std::string> SniItemClient::string_property(const char* name) {
  const GVariantPtr value = get_property(bus_.get(), item_.bus_name, item_.path, name);
  if (value == nullptr) return std::nullopt;
  // Object paths are accepted as well as strings because an item's Menu property may be sent as an
  // object path.
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value.get(), nullptr);
  }
  return std::nullopt;
}

std::optional<bool> SniItemClient::bool_property(const char* name) {
  const GVariantPtr value = get_property(bus_.get(), item_.bus_name, item_.path, name);
  if (value == nullptr || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

GVariantPtr SniItemClient::all_properties() {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus_.get(), item_.bus_name.c_str(), item_.path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
      10000, nullptr, nullptr);
  if (reply == nullptr) return nullptr;
  // Child 0 of the "(a{sv})" reply is the property dictionary itself.
  return GVariantPtr(g_variant_get_child_value(reply, 0));
}

// An empty path stands for a Menu property that is missing or unreadable; layout treats it as no
// menu.
std::string SniItemClient::menu_path() { return string_property("Menu").value_or(""); }

std::optional<MenuNode> SniItemClient::layout() {
  const std::string path = menu_path();
  if (path.empty()) return std::nullopt;
  // Parent 0 asks from the root and depth -1 asks for the whole tree. The empty name list asks for
  // every property. The revision is read and then dropped.
  const gchar* no_names[] = {nullptr};
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus_.get(), item_.bus_name.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, -1, no_names), G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE,
      10000, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  guint32 revision = 0;
  g_autoptr(GVariant) root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  return parse_node(root);
}

// -1 when the layout cannot be read or no node carries the label.
std::int32_t SniItemClient::find_id(const std::string& label) {
  std::optional<MenuNode> root = layout();
  return root ? find_in(*root, label) : -1;
}

bool SniItemClient::click(std::int32_t id) {
  // A negative id returns false without any call, so find_id's -1 can be passed straight in.
  if (id < 0) return false;
  // The menu path is read again on each click. The event is "clicked" with int32 0 as data and
  // timestamp 0, and any reply counts as success.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus_.get(), item_.bus_name.c_str(), menu_path().c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
      10000, nullptr, nullptr);
  return reply != nullptr;
}

// args is passed straight to the call, which consumes a floating variant.
std::string SniItemClient::call_item(const char* method, GVariant* args) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus_.get(), item_.bus_name.c_str(), item_.path.c_str(), "org.kde.StatusNotifierItem", method, args,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  // Empty on success. On failure it gives the remote D-Bus error name when the item sent one,
  // otherwise the local error message, e.g. for a timeout.
  if (reply != nullptr) return "";
  g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
  return remote != nullptr ? remote : error->message;
}

}  // namespace orbilux::testing
