// The tray against a real session bus and X server: a menu of the test's own
// and the icon as a tray host sees them over D-Bus, clicks on the items, the
// host's primary activation, and whether a host is present. Each test needs a process of its
// own (the tray lives until exit); CTest runs them so.
#include "shell/tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "sni_watcher.h"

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
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  g_autofree gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
  return std::string(data, size);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Kind = TrayMenuEntry::Kind;

// Every kind of entry: items, a submenu of two, a separator, a label beyond ASCII.
std::vector<TrayMenuEntry> test_menu() {
  return {
      {Kind::Item, "first", "First item", {}},
      {Kind::Submenu,
       {},
       "A submenu",
       {{Kind::Item, "inner_a", "Inner A", {}}, {Kind::Item, "inner_b", "Inner \u2026 B", {}}}},
      {Kind::Separator, {}, {}, {}},
      {Kind::Item, "last", "Last item", {}},
  };
}

// What the tray reported, on the main thread. Shared with the tray's handlers,
// which outlive the test (the tray lives until exit).
struct Reported {
  std::vector<std::string> items;
  std::vector<TrayIconEvent> icon_events;
  int hosts_gone = 0;
};

struct Tray {
  std::shared_ptr<Reported> reported = std::make_shared<Reported>();
  Result<void, std::string> create(std::string png) {
    TraySpec spec;
    spec.id = "main-tray";
    spec.tooltip = "Orbilux";
    spec.menu = test_menu();
    spec.icon_png = std::move(png);
    spec.icon_name = "com.velmor.orbilux";
    spec.on_menu_item = [r = reported](std::string_view id) { r->items.emplace_back(id); };
    spec.on_icon_event = [r = reported](const TrayIconEvent& event) { r->icon_events.push_back(event); };
    spec.on_host_gone = [r = reported] { ++r->hosts_gone; };
    return create_tray(std::move(spec));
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
      "First item||", "A submenu||submenu", "  Inner A||", "  Inner \xE2\x80\xA6 B||",
      "|separator|",  "Last item||",
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(tray_host_present());
}

TEST(Tray, ClickedItemsReachTheMenuHandler) {
  SniWatcher watcher;
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  SniItemClient client(registered_item(watcher));

  const std::vector<std::string> clicks = {"Last item", "Inner \xE2\x80\xA6 B", "First item", "Inner A"};
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    ASSERT_TRUE(while_serving([&] { return client.click_label(clicks[i]); })) << clicks[i];
    ASSERT_TRUE(serve_until([&] { return tray.reported->items.size() >= i + 1; })) << clicks[i];
  }
  EXPECT_EQ(tray.reported->items, (std::vector<std::string>{"last", "inner_b", "first", "inner_a"}));
  EXPECT_TRUE(tray.reported->icon_events.empty());
}

TEST(Tray, PrimaryActivationReachesTheIconHandlerAsALeftClick) {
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
  ASSERT_TRUE(serve_until([&] { return !tray.reported->icon_events.empty(); }));
  const auto& events = tray.reported->icon_events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, TrayIconEvent::Kind::Click);
  EXPECT_EQ(events[0].button, TrayIconEvent::Button::Left);
  EXPECT_EQ(events[0].state, TrayIconEvent::ButtonState::Up);
  EXPECT_TRUE(tray.reported->items.empty());
}

// Hosts send a left click as Activate only to an item that is more than a
// menu, and learn that from ItemIsMenu, read alone or with every property.
TEST(Tray, TheItemSaysItIsMoreThanAMenu) {
  SniWatcher watcher;
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  SniItemClient client(registered_item(watcher));
  EXPECT_EQ(while_serving([&] { return client.bool_property("ItemIsMenu"); }), std::optional<bool>(false));
  for (int round = 0; round < 2; ++round) {
    GVariantPtr all = while_serving([&] { return client.all_properties(); });
    ASSERT_NE(all, nullptr);
    gboolean is_menu = TRUE;
    EXPECT_TRUE(g_variant_lookup(all.get(), "ItemIsMenu", "b", &is_menu));
    EXPECT_FALSE(is_menu);
    // The library's own properties are all still there.
    const char* id = nullptr;
    EXPECT_TRUE(g_variant_lookup(all.get(), "Id", "&s", &id));
    EXPECT_STREQ(id, "main-tray");
    const char* menu = nullptr;
    EXPECT_TRUE(g_variant_lookup(all.get(), "Menu", "&o", &menu));
    EXPECT_EQ(menu, while_serving([&] { return client.menu_path(); }));
  }
  // Other properties read alone are the library's.
  EXPECT_EQ(while_serving([&] { return client.string_property("Status"); }), "Active");
}

// A panel that ends takes its watcher with it; each watcher that leaves
// after the icon was shown is reported once.
TEST(Tray, AWatcherLeavingIsReportedAsTheHostGone) {
  Tray tray;
  ASSERT_TRUE(tray.create(icon_png()).ok());
  for (int round = 1; round <= 2; ++round) {
    auto watcher = std::make_unique<SniWatcher>();
    registered_item(*watcher);
    EXPECT_EQ(tray.reported->hosts_gone, round - 1);
    watcher.reset();
    ASSERT_TRUE(serve_until([&] { return tray.reported->hosts_gone == round; })) << round;
  }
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
  EXPECT_EQ(tray.reported->hosts_gone, 0);  // no watcher was ever there

  SniWatcher watcher;
  SniWatcher::Item item = registered_item(watcher);
  EXPECT_EQ(item.path, "/org/ayatana/NotificationItem/main_tray");
  ASSERT_TRUE(serve_until([] { return tray_host_present(); }));
  SniItemClient client(item);
  std::optional<MenuNode> root = while_serving([&] { return client.layout(); });
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->children.size(), test_menu().size());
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
