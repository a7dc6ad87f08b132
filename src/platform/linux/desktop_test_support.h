// Test helpers for programs that open links and reveal files on a Linux
// desktop: a desktop entry that records what it is given, made the default
// handler in a test's XDG folders, and a stand-in org.freedesktop.FileManager1
// on a D-Bus bus. Test code only (GIO); used from the test's own thread.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_handles.h"

namespace orbilux::desktop_test {

// Writes a desktop entry under `data_home`/applications whose program appends
// each argument it gets, one a line, to `record_file`, and makes it the
// default for `mime_types` in `config_home`/mimeapps.list. GIO reads these
// folders once per process: call it before the first lookup.
inline void install_recording_handler(const std::filesystem::path& data_home,
                                      const std::filesystem::path& config_home,
                                      const std::filesystem::path& record_file,
                                      const std::vector<std::string>& mime_types) {
  auto write = [](const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  };
  const std::filesystem::path recorder = data_home / "orbilux-test-recorder";
  write(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record_file.string() + "\"\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  std::string types;
  std::string defaults = "[Default Applications]\n";
  for (const std::string& type : mime_types) {
    types += type + ";";
    defaults += type + "=orbilux-test-recorder.desktop\n";
  }
  write(data_home / "applications" / "orbilux-test-recorder.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + recorder.string() +
            " %u\nMimeType=" + types + "\n");
  write(config_home / "mimeapps.list", defaults);
}

// org.freedesktop.FileManager1 on its own connection and thread; records the
// arguments of every ShowItems call.
class StandInFileManager {
 public:
  explicit StandInFileManager(const std::string& bus_address) {
    g_autoptr(GError) error = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (connection_ == nullptr) throw std::runtime_error(error->message);
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
        "<arg type='s' name='StartupId' direction='in'/></method>"
        "<method name='ShowFolders'><arg type='as' name='URIs' direction='in'/>"
        "<arg type='s' name='StartupId' direction='in'/></method>"
        "</interface></node>",
        &error);
    context_.reset(g_main_context_new());
    loop_.reset(g_main_loop_new(context_.get(), FALSE));
    {
      // Method calls are dispatched in the context that registers the object.
      const ThreadDefaultContext in_context(context_.get());
      static const GDBusInterfaceVTable vtable = {&StandInFileManager::on_call, nullptr, nullptr, {}};
      registration_ = g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/FileManager1",
                                                        node->interfaces[0], &vtable, this, nullptr, &error);
    }
    if (registration_ == 0) throw std::runtime_error(error->message);
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (owned == nullptr) throw std::runtime_error(error->message);
    thread_ = std::thread([this] {
      const ThreadDefaultContext in_context(context_.get());
      g_main_loop_run(loop_.get());
    });
  }
  ~StandInFileManager() {
    g_main_loop_quit(loop_.get());
    thread_.join();
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  struct Call {
    std::string method;
    std::vector<std::string> uris;
    std::string startup_id;
  };
  std::vector<Call> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, void* self_ptr) {
    auto* self = static_cast<StandInFileManager*>(self_ptr);
    Call call{method, {}, {}};
    g_autoptr(GVariantIter) iter = nullptr;
    const char* startup_id = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &startup_id);
    for (const char* uri = nullptr; g_variant_iter_next(iter, "&s", &uri);) call.uris.emplace_back(uri);
    call.startup_id = startup_id;
    {
      std::lock_guard lock(self->mu_);
      self->calls_.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Released in reverse order: the connection, the loop, its context.
  GMainContextPtr context_;
  GMainLoopPtr loop_;
  GObjectPtr<GDBusConnection> connection_;
  unsigned registration_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace orbilux::desktop_test
