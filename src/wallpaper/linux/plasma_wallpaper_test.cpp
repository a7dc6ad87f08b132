// KDE Plasma against a stand-in shell on a private session bus: it records the
// script it receives and runs it in a JavaScript engine (duk) against stand-in
// desktops, so the test sees what the script would write.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/linux/glib_handles.h"
#include "wallpaper/linux/backends.h"
#include "wallpaper/linux/linux_wallpaper_setter.h"
#include "wallpaper/linux/test_support.h"

namespace orbilux {
namespace {

using nlohmann::json;
using wallpaper_test::run_process;
using wallpaper_test::TestSession;

// Runs a desktop script against three desktops (two activities on screen 0, one
// on screen 1) and returns what it wrote, or {"error": text} when it threw.
json run_plasma_script(const std::string& script) {
  // The harness file lives in the shared session directory and is rewritten on each call.
  const auto file = TestSession::get().dir / "plasma-script.js";
  std::ofstream(file) << R"JS(
var writes = [];
function makeDesktop(screen) {
  return { screen: screen, wallpaperPlugin: "org.kde.color", currentConfigGroup: [],
    writeConfig: function (key, value) {
      writes.push({ screen: this.screen, plugin: this.wallpaperPlugin,
                    group: this.currentConfigGroup.join("/"), key: key, value: value });
    } };
}
var standInDesktops = [makeDesktop(0), makeDesktop(1), makeDesktop(0)];
function desktops() { return standInDesktops; }
try {
)JS" << script << R"JS(
  print(JSON.stringify(writes));
} catch (e) {
  print(JSON.stringify({ error: String(e) }));
}
)JS";
  auto r = run_process({"duk", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Parsing without exceptions means bad output becomes a discarded value, which fails the
  // comparison instead of aborting the test.
  return json::parse(r.out, nullptr, false);
}

// Builds the expected records: for each screen in order, an Image write of uri and then a FillMode
// write of 2, both with plugin org.kde.image and group Wallpaper/org.kde.image/General. {0, 0}
// gives four records.
json writes(std::initializer_list<int> screens, const std::string& uri) {
  json out = json::array();
  for (int s : screens) {
    out.push_back({{"screen", s},
                   {"plugin", "org.kde.image"},
                   {"group", "Wallpaper/org.kde.image/General"},
                   {"key", "Image"},
                   {"value", uri}});
    out.push_back({{"screen", s},
                   {"plugin", "org.kde.image"},
                   {"group", "Wallpaper/org.kde.image/General"},
                   {"key", "FillMode"},
                   {"value", 2}});
  }
  return out;
}

// Owns org.kde.plasmashell on its own connection and main loop thread.
class StandInPlasmaShell {
 public:
  // A non-empty fail_with makes every call answer with a D-Bus Failed error carrying that text.
  explicit StandInPlasmaShell(std::string fail_with = "")
      : fail_with_(std::move(fail_with)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_.get(), FALSE)) {
    std::promise<void> ready;
    // The shell runs on its own thread and context, so it can answer while the test thread blocks
    // inside the setter's synchronous call.
    thread_ = std::thread([this, &ready] {
      const ThreadDefaultContext in_context(context_.get());
      g_autoptr(GError) error = nullptr;
      // MESSAGE_BUS_CONNECTION registers with the bus and gets a unique name, which RequestName
      // below needs.
      g_autoptr(GDBusConnection) conn = g_dbus_connection_new_for_address_sync(
          TestSession::get().bus_address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      {
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.PlasmaShell'><method name='evaluateScript'>"
            "<arg type='s' name='script' direction='in'/></method></interface></node>",
            nullptr);
        // The vtable is static so it outlives the registration. Only method calls are handled.
        static const GDBusInterfaceVTable vtable{&StandInPlasmaShell::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(conn, "/PlasmaShell", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
      }
      {
        // The reply is not checked.
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.plasmashell", 4u /* DO_NOT_QUEUE */), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      }
      // Set only after the name is requested, so the constructor returns once callers can reach
      // the shell.
      ready.set_value();
      g_main_loop_run(loop_.get());
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
    });
    // ready lives on the constructor's stack, so the thread must set it before the constructor
    // returns, and this wait guarantees that.
    ready.get_future().wait();
  }
  ~StandInPlasmaShell() {
    // The quit runs inside the shell's own context. The thread then closes its connection and is
    // joined.
    g_main_context_invoke(
        context_.get(),
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_.get());
    thread_.join();
  }

  // Returns a copy under the lock, since on_call appends from the shell thread.
  std::vector<std::string> scripts() {
    std::lock_guard lock(mu_);
    return scripts_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<StandInPlasmaShell*>(self_ptr);
    const gchar* script = nullptr;
    // "&s" borrows the string from params. It is copied into scripts_ before the call returns.
    g_variant_get(params, "(&s)", &script);
    {
      std::lock_guard lock(self->mu_);
      self->scripts_.push_back(script);
    }
    if (!self->fail_with_.empty()) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 self->fail_with_.c_str());
    } else {
      // A null value sends an empty reply, which the setter takes as success.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::string fail_with_;
  GMainContextPtr context_;
  GMainLoopPtr loop_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> scripts_;
};

class PlasmaWallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestSession::get().dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    // Quotes and a backslash in the name test both the URI escaping and the script literal.
    file_ = dir_ / "Pillars \"of\" Creation\\.png";
    std::ofstream(file_) << "x";
    // KDE makes detect_desktop pick the Plasma backend.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  }
  std::string uri() const { return "file://" + dir_.string() + "/Pillars%20%22of%22%20Creation%5C.png"; }
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

TEST_F(PlasmaWallpaperTest, EveryDesktopOrOnlyTheFirstScreensDesktops) {
  // Plasma's own session type is Wayland by default.
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  StandInPlasmaShell shell;
  auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::AllDisplays);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::MainDisplay);
  ASSERT_TRUE(result.ok()) << result.error().display_text();

  const auto scripts = shell.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(run_plasma_script(scripts[0]), writes({0, 1, 0}, uri()));
  EXPECT_EQ(run_plasma_script(scripts[1]), writes({0, 0}, uri()));
}

TEST_F(PlasmaWallpaperTest, ScriptCarriesAnyTextExactly) {
  // Quotes, a backslash, a newline, a tab, a closing script tag, U+2028 and U+2029 in UTF-8,
  // control bytes and code-like punctuation. Passed in place of the URI, each must arrive
  // unchanged in the script's string.
  const std::string nasty = "a\"b\\c'd\ne\tf</script>\xE2\x80\xA8g\xE2\x80\xA9h\x01\x7F)(;//";
  EXPECT_EQ(run_plasma_script(linux_wallpaper::plasma_script(nasty, DisplayScope::AllDisplays)),
            writes({0, 1, 0}, nasty));
}

TEST_F(PlasmaWallpaperTest, ShellErrorIsReportedWithItsOwnText) {
  {
    StandInPlasmaShell shell("Widgets are locked");
    auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::AllDisplays);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, WallpaperError::Kind::Failed);
    EXPECT_EQ(result.error().text, "Widgets are locked");
  }
  // No shell on the bus at all.
  auto result = LinuxWallpaperSetter().set_wallpaper(file_, DisplayScope::AllDisplays);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, WallpaperError::Kind::Failed);
  EXPECT_NE(result.error().text.find("org.kde.plasmashell"), std::string::npos) << result.error().text;
}

}  // namespace
}  // namespace orbilux
