// The tray against a real session bus and X server: the menu and the icon as a
// tray host sees them over D-Bus, clicks on the items, the host's primary
// activation, and whether a host is present. Each test needs a process of its
// own (the tray lives until exit); CTest runs them so.
#include "shell/tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/recording_app_handle.h"
#include "sni_watcher.h"
#include "store/test_support.h"

namespace orbilux {
namespace {

using testing::MenuNode;
using testing::SniItemClient;
using testing::SniWatcher;

// Runs `f` on a thread of its own while this (the GTK) thread serves the
// tray's D-Bus objects and signals, and returns its result.
template <class F>
auto while_serving(F f) {
  auto result = std::async(std::launch::async, std::move(f));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return result.get();
}

// Serves the main context until `done` holds; a hang guard, not a timing.
template <class P>
bool serve_until(P done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string icon_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
  std::string out(data, size);
  g_free(data);
  g_object_unref(pixbuf);
  return out;
}

struct Tray {
  TempDir dir;
  std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
  std::shared_ptr<AppState> state;
  Tray() {
    AppStateParts parts;
    parts.state_path = dir.path() / "state.json";
    parts.cache_folder = dir.path() / "cache";
    parts.wallpaper_setter = std::make_shared<RecordingSetter>();
    state = std::make_shared<AppState>(std::move(parts), InnerState{});
  }
  Result<void, std::string> create(std::string_view png) {
    return create_tray(app, state, png, "com.velmor.orbilux");
  }
};

SniWatcher::Item registered_item(const SniWatcher& watcher) {
  auto item = while_serving([&] { return watcher.wait_for_item(); });
  if (!item) throw std::runtime_error("the tray never registered with the watcher");
  return *item;
}

TEST(Tray, TheHostSeesTheIconAndTheMenu) {
  SniWatcher watcher;
  Tray tray;
  const std::string png = icon_png();
  ASSERT_TRUE(tray.create(png).ok());
  SniWatcher::Item item = registered_item(watcher);
  EXPECT_EQ(item.path, tray_item_object_path());
  EXPECT_EQ(item.path, "/org/ayatana/NotificationItem/main_tray");

  SniItemClient client(item);
  auto props = while_serving([&] {
    std::vector<std::optional<std::string>> out;
    for (const char* name : {"Id", "Title", "Status", "Category", "IconName"}) {
      out.push_back(client.string_property(name));
    }
    return out;
  });
  EXPECT_EQ(props[0], "main-tray");
  EXPECT_EQ(props[1], "Orbilux");
  EXPECT_EQ(props[2], "Active");
  EXPECT_EQ(props[3], "ApplicationStatus");
  ASSERT_TRUE(props[4].has_value());
  EXPECT_EQ(read_file(*props[4]), png) << *props[4];

  std::optional<MenuNode> root = while_serving([&] { return client.layout(); });
  ASSERT_TRUE(root.has_value());
  // "label|type|children-display" per entry, submenu entries indented.
  std::vector<std::string> got;
  auto describe = [](const MenuNode& n) {
    return n.label + "|" + n.type + "|" + n.children_display +
           (n.visible && n.enabled ? "" : "|hidden/disabled");
  };
  for (const MenuNode& n : root->children) {
    got.push_back(describe(n));
    for (const MenuNode& c : n.children) got.push_back("  " + describe(c));
  }
  const std::vector<std::string> want = {
      "Next Wallpaper||",
      "Pause / Resume||",
      "Change Frequency||submenu",
      "  Manual only||",
      "  Every 5 minutes||",
      "  Every 15 minutes||",
      "  Every hour||",
      "  Daily||",
      "Displays||submenu",
      "  All displays||",
      "  Main display||",
      "|separator|",
      "Check for Updates\xE2\x80\xA6||",
      "Open Orbilux||",
      "Quit Orbilux||",
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(tray_host_present());
}

TEST(Tray, ClickedItemsReachTheMenuHandler) {
  SniWatcher watcher;
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  SniItemClient client(registered_item(watcher));

  ASSERT_TRUE(while_serving([&] { return client.click_label("Open Orbilux"); }));
  ASSERT_TRUE(serve_until([&] { return tray.app->calls().size() >= 1; }));
  ASSERT_TRUE(while_serving([&] { return client.click_label("Check for Updates\xE2\x80\xA6"); }));
  ASSERT_TRUE(serve_until([&] { return tray.app->calls().size() >= 3; }));
  ASSERT_TRUE(while_serving([&] { return client.click_label("Every 5 minutes"); }));
  ASSERT_TRUE(serve_until([&] { return tray.app->calls().size() >= 4; }));
  ASSERT_TRUE(while_serving([&] { return client.click_label("Quit Orbilux"); }));
  ASSERT_TRUE(serve_until([&] { return tray.app->calls().size() >= 5; }));

  auto calls = tray.app->calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].what, "show");
  EXPECT_EQ(calls[1].what, "show");
  EXPECT_EQ(calls[2].event, "trigger-update-check");
  EXPECT_EQ(calls[2].payload, "null");
  EXPECT_EQ(calls[3].event, "state-changed");
  EXPECT_EQ(nlohmann::json::parse(calls[3].payload)["settings"]["frequency"], "every5Minutes");
  EXPECT_EQ(calls[4].what, "exit");
  EXPECT_EQ(calls[4].code, 0);
}

TEST(Tray, PrimaryActivationShowsTheWindow) {
  SniWatcher watcher;
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  SniItemClient client(registered_item(watcher));

  // A middle click (secondary activation) and a scroll show nothing.
  EXPECT_EQ(while_serving([&] { return client.call_item("SecondaryActivate", g_variant_new("(ii)", 5, 5)); }),
            "");
  EXPECT_EQ(while_serving([&] { return client.call_item("Scroll", g_variant_new("(is)", 1, "vertical")); }),
            "");
  EXPECT_EQ(while_serving([&] { return client.call_item("Activate", g_variant_new("(ii)", 5, 5)); }), "");
  ASSERT_TRUE(serve_until([&] { return !tray.app->calls().empty(); }));
  auto calls = tray.app->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "show");
}

TEST(Tray, AWatcherWithoutAHostIsNoHost) {
  SniWatcher watcher(/*host_registered=*/false);
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  registered_item(watcher);
  EXPECT_FALSE(tray_host_present());
}

// The indicator finds the watcher only once the main loop has run: the host
// counts before, so that a close in the first moment after the window
// appears hides it too.
TEST(Tray, AHostCountsBeforeTheIndicatorHasFoundTheWatcher) {
  SniWatcher watcher;
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  EXPECT_TRUE(tray_host_present());
  registered_item(watcher);
  EXPECT_TRUE(tray_host_present());
}

TEST(Tray, WithoutAWatcherTheIconWaitsAndRegistersWhenOneAppears) {
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  // The XEmbed fallback has no tray to sit in on this X server.
  serve_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(tray_host_present());

  SniWatcher watcher;
  SniWatcher::Item item = registered_item(watcher);
  EXPECT_EQ(item.path, "/org/ayatana/NotificationItem/main_tray");
  ASSERT_TRUE(serve_until([] { return tray_host_present(); }));
  SniItemClient client(item);
  std::optional<MenuNode> root = while_serving([&] { return client.layout(); });
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->children.size(), 8u);
}

TEST(Tray, AnIconThatIsNoImageFailsAndLeavesNothingBehind) {
  Tray tray;
  for (std::string bad :
       {std::string("not a png"), icon_png().substr(0, 40), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    auto made = tray.create(bad);
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().find("the tray icon is not a readable PNG image"), std::string::npos)
        << made.error();
  }
  EXPECT_FALSE(tray_host_present());
  SniWatcher watcher;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  registered_item(watcher);
}

TEST(Tray, NoIconIsNoFailure) {
  SniWatcher watcher;
  Tray tray;
  ASSERT_TRUE(tray.create("").ok());
  SniItemClient client(registered_item(watcher));
  EXPECT_EQ(while_serving([&] { return client.string_property("Title"); }), "Orbilux");
}

}  // namespace
}  // namespace orbilux

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // A private session bus for this process: the watcher's name and the
  // icon's registration start afresh, and the user's own bus is never used.
  // (GTestDBus clears DISPLAY as well; the tests need it.)
  const char* display = std::getenv("DISPLAY");
  const std::string saved_display = display != nullptr ? display : "";
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  if (!saved_display.empty()) g_setenv("DISPLAY", saved_display.c_str(), TRUE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "the tray tests need an X display (DISPLAY)\n");
    return 1;
  }
  int failed = RUN_ALL_TESTS();
  // The tray stays registered until exit, so the bus is not taken down
  // in an orderly way: stop its daemon and go.
  g_test_dbus_stop(bus);
  return failed;
}
