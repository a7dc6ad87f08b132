// The tray of the real program as a desktop's tray host sees it: a stand-in
// StatusNotifierWatcher owned by the test on the private session bus, the menu
// read with com.canonical.dbusmenu.GetLayout and its items clicked with
// Event(id, "clicked", …); the page's events recorded by a listener that
// WebDriver puts into the page; the window's state read back from the X server.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <gio/gio.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "sample_image.h"
#include "sni_watcher.h"
#include "store/state_file.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux::app_test {
namespace {

using nlohmann::json;
using testing::MenuNode;
using testing::SniItemClient;
using testing::SniWatcher;

const Rgb CURRENT_COLOUR{200, 60, 40};
const Rgb NEXT_COLOUR{40, 90, 220};

// --- X11: the program's window whether mapped or not, and its states ---------

struct X11 {
  xcb_connection_t* c;
  explicit X11(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
  ~X11() { xcb_disconnect(c); }
  xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  std::string name_of(xcb_window_t w) {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string out;
    if (r != nullptr)
      out.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return out;
  }
  std::string class_of(xcb_window_t w) {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string out;
    if (r != nullptr)
      out.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return out;
  }
  // The program's main window anywhere in the tree (a window manager reparents
  // it into a frame): titled `title`, of the program's class. The XEmbed tray
  // icon's window bears the title too, with the icon's id as its class.
  xcb_window_t find(xcb_window_t under, const std::string& title) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, under), nullptr);
    if (tree == nullptr) return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_WINDOW_NONE; ++i) {
      const bool main =
          name_of(children[i]) == title && class_of(children[i]) == std::string("orbilux\0Orbilux\0", 16);
      found = main ? children[i] : find(children[i], title);
    }
    std::free(tree);
    return found;
  }
  bool viewable(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool out = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return out;
  }
  // ICCCM WM_STATE: 0 withdrawn, 1 normal, 3 iconic; -1 when unset.
  int wm_state(xcb_window_t w) {
    const xcb_atom_t a = atom("WM_STATE");
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, a, 0, 2), nullptr);
    int out = -1;
    if (r != nullptr && r->format == 32 && xcb_get_property_value_length(r) >= 4) {
      out = static_cast<int>(*static_cast<const std::uint32_t*>(xcb_get_property_value(r)));
    }
    std::free(r);
    return out;
  }
};

struct WindowView {
  bool exists = false;
  bool viewable = false;
  int wm_state = -1;
  bool managed = false;  // framed and shown by a window manager
};

WindowView main_window(const std::string& display) {
  X11 x(display);
  WindowView v;
  xcb_window_t w = x.find(x.root(), "Orbilux");
  if (w == XCB_WINDOW_NONE) return v;
  return {true, x.viewable(w), x.wm_state(w), managed_by_wm(display, w)};
}

// Hidden by the program: withdrawn, neither shown nor minimised.
bool hidden(const std::string& display) {
  WindowView v = main_window(display);
  return v.exists && !v.viewable && v.wm_state != 3;
}

// Clicks the main window's close button, once: waits until the window
// manager has taken the window in (there is no button to click before), then
// asks the manager to close it. False when the window is never managed.
[[nodiscard]] bool close_main_window(const std::string& display) {
  if (!eventually([&] { return main_window(display).managed; }, 60s)) return false;
  X11 x(display);
  request_close_through_wm(display, x.find(x.root(), "Orbilux"));
  return true;
}

// --- the program with its tray ---------------------------------------------

json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  return json::parse(in, nullptr, false);
}

class TrayAppTest : public ::testing::Test {
 protected:
  // A state with a current wallpaper on manual: the scheduler starts nothing,
  // so every change the test sees comes from the tray. The archive offers one
  // new image for "Next Wallpaper".
  void SetUp() override {
    const auto current = env_.dir() / "data" / "current.jpg";
    wallpaper_test::write_image(current, wallpaper_test::TestImageFormat::Jpeg, 640, 360,
                                [](int, int) { return CURRENT_COLOUR; });
    PersistedState state;
    state.settings.frequency = ChangeFrequency::Manual;
    state.current_image = testing::sample_image("heic0001a");
    state.current_file_path = current;
    state.recent_image_ids = {"heic0001a"};
    std::filesystem::create_directories(env_.state_file().parent_path());
    std::ofstream(env_.state_file()) << serialize_persisted_state(state).value();
    env_.serve_solid_image("heic0002b", NEXT_COLOUR);
    env_.set_env("ORBILUX_TEST_CLOCK_OFFSET_FILE", clock_offset_file().string());
  }

  // Holds how many seconds the program's clock runs ahead of the system's
  // (none until a test writes it).
  std::filesystem::path clock_offset_file() const { return env_.dir() / "clock-offset"; }

  // Starts the program under WebDriver with a listener in its page that
  // records the events the tray causes, and waits for its tray icon.
  void start_with_page() {
    driver_ = std::make_unique<WebDriver>(env_);
    json ok = driver_->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      window.__trayEvents = [];
      const record = (name) => window.orbilux.listen(name, (e) => window.__trayEvents.push([name, e.payload]));
      Promise.all([record("state-changed"), record("trigger-update-check")])
        .then(() => done(true), (e) => done(String(e)));
    )JS");
    ASSERT_EQ(ok, true) << ok.dump();
    connect_tray();
  }

  void start_plain() {
    app_ = env_.start_app();
    connect_tray();
  }

  void connect_tray() {
    auto item = watcher_->wait_for_item(std::chrono::seconds(60));
    ASSERT_TRUE(item.has_value()) << (app_ ? app_->stderr_text() : "");
    tray_ = std::make_unique<SniItemClient>(*item);
    ASSERT_TRUE(eventually([&] { return main_window(env_.display()).viewable; }, 60s));
  }

  void click(const std::string& label) { ASSERT_TRUE(tray_->click_label(label)) << label; }

  json events() { return driver_->execute("return window.__trayEvents;"); }
  // Waits for `n` recorded events and returns them.
  json wait_events(std::size_t n) {
    driver_->wait_for("window.__trayEvents.length >= " + std::to_string(n));
    return events();
  }

  AppEnvironment env_;
  // The window manager whose close button the tests that close click.
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<SniWatcher> watcher_ = std::make_unique<SniWatcher>();
  std::unique_ptr<WebDriver> driver_;
  std::unique_ptr<ChildProcess> app_;
  std::unique_ptr<SniItemClient> tray_;
};

TEST_F(TrayAppTest, TheHostReadsTheMenuAndClosingHidesUntilOpenShowsTheWindow) {
  wm_ = std::make_unique<WindowManager>(env_);
  start_plain();
  EXPECT_EQ(tray_->string_property("Id"), "main-tray");
  EXPECT_EQ(tray_->string_property("Title"), "Orbilux");
  std::optional<MenuNode> root = tray_->layout();
  ASSERT_TRUE(root);
  std::vector<std::string> got;
  for (const MenuNode& n : root->children) {
    got.push_back(n.type == "separator" ? "---" : n.label);
    for (const MenuNode& c : n.children) got.push_back("  " + c.label);
  }
  const std::vector<std::string> want = {"Next Wallpaper",
                                         "Pause / Resume",
                                         "Change Frequency",
                                         "  Manual only",
                                         "  Every 5 minutes",
                                         "  Every 15 minutes",
                                         "  Every hour",
                                         "  Daily",
                                         "Displays",
                                         "  All displays",
                                         "  Main display",
                                         "---",
                                         "Check for Updates\xE2\x80\xA6",
                                         "Open Orbilux",
                                         "Quit Orbilux"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(root->children.size(), 8u);

  ASSERT_TRUE(close_main_window(env_.display())) << app_->stderr_text();
  ASSERT_TRUE(eventually([&] { return hidden(env_.display()); }, 20s)) << app_->stderr_text();
  // The process and its tray stay.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app_->running());
  EXPECT_TRUE(main_window(env_.display()).exists);
  EXPECT_EQ(tray_->layout()->children.size(), 8u);

  click("Open Orbilux");
  EXPECT_TRUE(eventually([&] { return main_window(env_.display()).managed; }, 20s));
  EXPECT_TRUE(app_->running());
}

TEST_F(TrayAppTest, NextSetsANewPictureAndThePageHearsTwice) {
  start_with_page();
  auto root_shows = [&](Rgb colour) {
    auto pixel = root_pixel(env_.display(), 640, 512);
    return pixel && near(*pixel, colour);
  };
  click("Next Wallpaper");
  ASSERT_TRUE(eventually([&] { return root_shows(NEXT_COLOUR); }, 90s))
      << json(env_.archive().requests()).dump();
  json got = wait_events(2);
  ASSERT_EQ(got.size(), 2u) << got.dump();
  EXPECT_EQ(got[0][0], "state-changed");
  EXPECT_EQ(got[0][1]["isLoading"], true);
  EXPECT_EQ(got[0][1]["currentImage"]["id"], "heic0001a");
  EXPECT_EQ(got[1][0], "state-changed");
  EXPECT_EQ(got[1][1]["isLoading"], false);
  EXPECT_EQ(got[1][1]["currentImage"]["id"], "heic0002b");
  EXPECT_EQ(got[1][1]["errorMessage"], nullptr);
  EXPECT_EQ(read_json(env_.state_file())["currentImage"]["id"], "heic0002b");
}

TEST_F(TrayAppTest, PauseFrequenciesAndDisplaysChangeTheStateAndAnnounceIt) {
  start_with_page();
  std::size_t seen = 0;
  // Clicks `label`, waits for its one announcement and returns it.
  auto choose = [&](const std::string& label) {
    click(label);
    json got = wait_events(++seen);
    EXPECT_EQ(got.size(), seen) << label << ": " << got.dump();
    EXPECT_EQ(got.back()[0], "state-changed") << label;
    return got.back()[1];
  };

  // Under manual, pause and resume changes nothing, but still announces.
  const std::string file_before = testing::read_file(env_.state_file());
  json s = choose("Pause / Resume");
  EXPECT_EQ(s["settings"],
            json::parse(R"({"frequency":"manual","displayScope":"allDisplays","isPaused":false})"));
  EXPECT_EQ(s["nextChangeEpochSecs"], nullptr);
  EXPECT_EQ(testing::read_file(env_.state_file()), file_before);

  struct Frequency {
    const char* label;
    const char* name;
    std::int64_t interval;  // 0: manual
  };
  const Frequency frequencies[] = {{"Every 5 minutes", "every5Minutes", 300},
                                   {"Every 15 minutes", "every15Minutes", 900},
                                   {"Every hour", "hourly", 3600},
                                   {"Daily", "daily", 86400},
                                   {"Manual only", "manual", 0}};
  for (const Frequency& f : frequencies) {
    const std::int64_t before = std::time(nullptr);
    s = choose(f.label);
    const std::int64_t after = std::time(nullptr);
    json file = read_json(env_.state_file());
    EXPECT_EQ(file["settings"]["frequency"], f.name);
    EXPECT_EQ(s["settings"]["frequency"], f.name);
    if (f.interval == 0) {
      EXPECT_EQ(file["nextChangeEpochSecs"], nullptr);
    } else {
      ASSERT_TRUE(file["nextChangeEpochSecs"].is_number()) << file.dump();
      EXPECT_GE(file["nextChangeEpochSecs"].get<std::int64_t>(), before + f.interval);
      EXPECT_LE(file["nextChangeEpochSecs"].get<std::int64_t>(), after + f.interval);
    }
  }

  // The frequency already set, chosen again when the program's clock reads an
  // hour earlier, counts the next change from that reading. (Earlier, not
  // later: a clock moved past the next change would let the scheduler rotate.)
  s = choose("Every 5 minutes");
  const std::int64_t first = s["nextChangeEpochSecs"].get<std::int64_t>();
  testing::write_file(clock_offset_file(), "-3600");
  const std::int64_t before = std::time(nullptr);
  s = choose("Every 5 minutes");
  const std::int64_t after = std::time(nullptr);
  const std::int64_t again = s["nextChangeEpochSecs"].get<std::int64_t>();
  EXPECT_LT(again, first);
  EXPECT_GE(again, before - 3600 + 300);
  EXPECT_LE(again, after - 3600 + 300);
  EXPECT_EQ(read_json(env_.state_file())["nextChangeEpochSecs"], s["nextChangeEpochSecs"]);

  // Pause and resume under a timed frequency.
  s = choose("Pause / Resume");
  EXPECT_EQ(s["settings"]["isPaused"], true);
  EXPECT_EQ(s["nextChangeEpochSecs"], nullptr);
  EXPECT_EQ(read_json(env_.state_file())["settings"]["isPaused"], true);
  s = choose("Pause / Resume");
  EXPECT_EQ(s["settings"]["isPaused"], false);
  EXPECT_TRUE(s["nextChangeEpochSecs"].is_number());
  EXPECT_EQ(read_json(env_.state_file())["settings"]["isPaused"], false);

  for (auto [label, name] :
       {std::pair{"Main display", "mainDisplay"}, std::pair{"All displays", "allDisplays"}}) {
    s = choose(label);
    EXPECT_EQ(s["settings"]["displayScope"], name);
    EXPECT_EQ(s["errorMessage"], nullptr) << s.dump();
    EXPECT_EQ(read_json(env_.state_file())["settings"]["displayScope"], name);
  }
  // Choosing a display applies the current picture again.
  auto pixel = root_pixel(env_.display(), 640, 512);
  ASSERT_TRUE(pixel);
  EXPECT_TRUE(near(*pixel, CURRENT_COLOUR));
}

TEST_F(TrayAppTest, CheckForUpdatesShowsTheHiddenWindowAndTellsThePage) {
  wm_ = std::make_unique<WindowManager>(env_);
  start_with_page();
  ASSERT_TRUE(close_main_window(env_.display()));
  ASSERT_TRUE(eventually([&] { return hidden(env_.display()); }, 20s));
  click("Check for Updates\xE2\x80\xA6");
  EXPECT_TRUE(eventually([&] { return main_window(env_.display()).managed; }, 20s));
  json got = wait_events(1);
  ASSERT_EQ(got.size(), 1u) << got.dump();
  EXPECT_EQ(got[0], json::parse(R"(["trigger-update-check", null])"));
}

TEST_F(TrayAppTest, QuitEndsTheProcessWithZeroDuringAStalledRotation) {
  // Every listing page answers only after two minutes.
  testing::ArchiveResponse stalled = testing::ArchiveResponse::ok("<html></html>");
  stalled.stall = 120s;
  stalled.cut = testing::ArchiveResponse::Cut::Stall;
  stalled.cut_after = 0;
  for (std::uint32_t page = 1; page <= 25; ++page) env_.archive().set(testing::listing_path(page), stalled);
  start_plain();
  click("Next Wallpaper");
  ASSERT_TRUE(eventually([&] { return env_.archive().requests().size() >= 1; }, 30s));
  // The process may end before dbusmenu answers the click: its answer is no measure.
  (void)tray_->click(tray_->find_id("Quit Orbilux"));
  // Well before the stalled answer: the rotation is not waited for.
  std::optional<int> code = app_->wait_exit(30s);
  ASSERT_TRUE(code.has_value()) << "the program kept running";
  EXPECT_EQ(*code, 0) << app_->stderr_text();
  EXPECT_EQ(read_json(env_.state_file())["currentImage"]["id"], "heic0001a");
}

// Under a window manager, as a user has it: every click on the close button
// hides the window and every "Open Orbilux" shows it again, each sent once.
TEST_F(TrayAppTest, EveryCloseHidesAndEveryOpenShowsUnderAWindowManager) {
  wm_ = std::make_unique<WindowManager>(env_);
  start_plain();
  constexpr int CYCLES = 40;
  const std::int32_t open = tray_->find_id("Open Orbilux");
  ASSERT_GE(open, 0);
  for (int i = 0; i < CYCLES; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i));
    ASSERT_TRUE(close_main_window(env_.display()));
    ASSERT_TRUE(eventually([&] { return hidden(env_.display()); }, 20s))
        << main_window(env_.display()).wm_state << app_->stderr_text();
    ASSERT_TRUE(tray_->click(open));
    ASSERT_TRUE(eventually([&] { return main_window(env_.display()).managed; }, 20s)) << app_->stderr_text();
  }
  EXPECT_TRUE(app_->running());
}

// Where nothing can show the tray icon, a hidden window could never come back:
// closing minimises it instead. A window manager runs so that the request
// takes effect.
TEST(TrayAppWithoutHost, ClosingTheWindowMinimisesIt) {
  struct Case {
    const char* what;
    bool watcher;
  };
  for (const Case& c : {Case{"no watcher", false}, Case{"a watcher without a host", true}}) {
    SCOPED_TRACE(c.what);
    AppEnvironment env;
    std::unique_ptr<SniWatcher> watcher;
    if (c.watcher) watcher = std::make_unique<SniWatcher>(/*host_registered=*/false);
    WindowManager wm(env);
    auto app = env.start_app();
    if (watcher) {
      ASSERT_TRUE(watcher->wait_for_item(std::chrono::seconds(30)).has_value());
    }
    ASSERT_TRUE(close_main_window(env.display())) << app->stderr_text();
    EXPECT_TRUE(eventually([&] { return main_window(env.display()).wm_state == 3; }, 20s))
        << main_window(env.display()).wm_state << app->stderr_text();
    EXPECT_FALSE(main_window(env.display()).viewable);
    EXPECT_TRUE(app->running());
  }
}

// --- in XFCE's panel ---------------------------------------------------------
//
// The tray as a real desktop shows it: XFCE's panel (xfce4-panel, whose status
// tray plugin is the StatusNotifierWatcher and the host) on the test's X
// server and private session bus, the icon clicked where the panel draws it.

// One panel along the top holding only the status tray.
constexpr const char* PANEL_CONFIG = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)XML";

// The settings daemon the panel reads its configuration from, as the session
// bus would start it (its service file names the program).
std::string xfconfd_program() {
  std::ifstream in("/usr/share/dbus-1/services/org.xfce.Xfconf.service");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  throw std::runtime_error("xfconf's D-Bus service file names no program");
}

bool bus_name_owned(const char* name) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
  return owned != FALSE;
}

// xfce4-panel with its own xfconf daemon, both reading the environment's folders.
class XfcePanel {
 public:
  explicit XfcePanel(AppEnvironment& env) {
    const auto channels = env.dir() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
    std::filesystem::create_directories(channels);
    testing::write_file(channels / "xfce4-panel.xml", PANEL_CONFIG);
    env.set_env("NO_AT_BRIDGE", "1");  // no accessibility bus to start
    xfconfd_ = std::make_unique<ChildProcess>(std::vector<std::string>{xfconfd_program()}, env.environment(),
                                              env.dir() / "logs", "xfconfd");
    if (!eventually([] { return bus_name_owned("org.xfce.Xfconf"); }, 30s)) {
      throw std::runtime_error("xfconfd did not start: " + xfconfd_->stderr_text());
    }
    panel_ = std::make_unique<ChildProcess>(std::vector<std::string>{"xfce4-panel", "--disable-wm-check"},
                                            env.environment(), env.dir() / "logs", "xfce4-panel");
    if (!eventually([] { return bus_name_owned("org.kde.StatusNotifierWatcher"); }, 60s)) {
      throw std::runtime_error("the panel's status tray did not start: " + panel_->stderr_text());
    }
  }

  // Ends the panel as a crash does; its tray plugin's process goes with it.
  void crash() {
    kill(panel_->pid(), SIGKILL);
    panel_->wait_exit(30s);
  }
  std::string stderr_text() const { return panel_->stderr_text(); }

 private:
  std::unique_ptr<ChildProcess> xfconfd_;
  std::unique_ptr<ChildProcess> panel_;
};

// The status tray plugin runs in a process of its own (wrapper-2.0), its
// window embedded in the panel's; its menus are pop-up windows of that process.
const std::string TRAY_PLUGIN_CLASS("wrapper-2.0\0Wrapper-2.0\0", 24);

struct Point {
  int x = 0, y = 0;
};

// Where the panel shows the tray's one icon (root coordinates): the centre of
// the tray plugin's window embedded in the panel, which grows from a sliver to
// hold the icons it shows. Nothing before it shows one.
std::optional<Point> tray_icon(const std::string& display) {
  X11 x(display);
  std::optional<Point> out;
  std::function<void(xcb_window_t)> walk = [&](xcb_window_t w) {
    auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, w), nullptr);
    if (tree == nullptr) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !out; ++i) {
      const xcb_window_t child = children[i];
      if (!x.viewable(child)) continue;
      auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, child), nullptr);
      if (w != x.root() && geometry != nullptr && geometry->width > 8 &&
          x.class_of(child) == TRAY_PLUGIN_CLASS) {
        auto* at = xcb_translate_coordinates_reply(
            x.c, xcb_translate_coordinates(x.c, child, x.root(), geometry->width / 2, geometry->height / 2),
            nullptr);
        if (at != nullptr) out = Point{at->dst_x, at->dst_y};
        std::free(at);
      }
      std::free(geometry);
      walk(child);
    }
    std::free(tree);
  };
  walk(x.root());
  return out;
}

// Whether the tray plugin shows a menu: a pop-up window of its process, tall
// enough for the program's eight entries.
bool tray_menu_shown(const std::string& display) {
  X11 x(display);
  auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root()), nullptr);
  if (tree == nullptr) return false;
  bool shown = false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
    auto* attrs = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, children[i]), nullptr);
    auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, children[i]), nullptr);
    shown = attrs != nullptr && geometry != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE &&
            attrs->override_redirect && geometry->height >= 8 * 12 &&
            x.class_of(children[i]) == TRAY_PLUGIN_CLASS;
    std::free(attrs);
    std::free(geometry);
  }
  std::free(tree);
  return shown;
}

// Presses and releases `button` over `at`, as a user's click.
void click_at(AppEnvironment& env, Point at, int button) {
  ChildProcess xdotool({"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click",
                        std::to_string(button)},
                       env.environment(), env.dir() / "logs", "xdotool");
  ASSERT_EQ(xdotool.wait_exit(30s), 0) << xdotool.stderr_text();
}

void press_key(AppEnvironment& env, const std::string& key) {
  ChildProcess xdotool({"xdotool", "key", key}, env.environment(), env.dir() / "logs", "xdotool");
  ASSERT_EQ(xdotool.wait_exit(30s), 0) << xdotool.stderr_text();
}

// The program with its icon in the panel and its window closed (hidden).
struct PanelDesktop {
  AppEnvironment env;
  WindowManager wm{env};
  XfcePanel panel{env};
  std::unique_ptr<ChildProcess> app = env.start_app();
  Point icon;

  void start_hidden() {
    std::optional<Point> shown;
    ASSERT_TRUE(eventually(
        [&] {
          shown = tray_icon(env.display());
          return shown.has_value();
        },
        60s))
        << app->stderr_text() << panel.stderr_text();
    icon = *shown;
    ASSERT_TRUE(close_main_window(env.display())) << app->stderr_text();
    ASSERT_TRUE(eventually([&] { return hidden(env.display()); }, 20s)) << app->stderr_text();
  }
};

// A right click opens the menu and leaves the window hidden; a left click
// shows the window and opens no menu.
TEST(TrayInXfcePanel, ARightClickOpensTheMenuAndALeftClickShowsTheWindow) {
  PanelDesktop desktop;
  ASSERT_NO_FATAL_FAILURE(desktop.start_hidden());
  const std::string& display = desktop.env.display();

  // The tray fetches the item's menu once it shows the icon; until the menu
  // has come, a right click opens the panel's own menu instead.
  bool opened = false;
  for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
    if (attempt > 0) press_key(desktop.env, "Escape");
    click_at(desktop.env, desktop.icon, 3);
    opened = eventually([&] { return tray_menu_shown(display); }, 5s);
  }
  ASSERT_TRUE(opened) << desktop.panel.stderr_text();
  EXPECT_TRUE(hidden(display));
  press_key(desktop.env, "Escape");
  ASSERT_TRUE(eventually([&] { return !tray_menu_shown(display); }, 20s));
  EXPECT_TRUE(hidden(display));

  click_at(desktop.env, desktop.icon, 1);
  EXPECT_TRUE(eventually([&] { return main_window(display).managed; }, 20s))
      << "menu shown: " << tray_menu_shown(display) << "\n"
      << desktop.app->stderr_text();
  EXPECT_FALSE(tray_menu_shown(display));
  EXPECT_TRUE(desktop.app->running());
}

// A panel that crashes while the window is hidden takes the only way back to
// it: the window comes back minimised, as a close without a tray host leaves it.
TEST(TrayInXfcePanel, APanelCrashWhileTheWindowIsHiddenMinimisesIt) {
  PanelDesktop desktop;
  ASSERT_NO_FATAL_FAILURE(desktop.start_hidden());
  const std::string& display = desktop.env.display();

  desktop.panel.crash();
  EXPECT_TRUE(eventually([&] { return main_window(display).wm_state == 3; }, 20s))
      << main_window(display).wm_state << desktop.app->stderr_text();
  EXPECT_TRUE(desktop.app->running());
}

}  // namespace
}  // namespace orbilux::app_test
