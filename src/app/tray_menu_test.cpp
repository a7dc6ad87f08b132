#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/recording_app_handle.h"
#include "platform/http_client.h"
#include "store/state_file.h"
#include "store/test_support.h"

namespace orbilux {
namespace {

using nlohmann::json;

// The clock stands at 1000 until a test moves it.
struct Fixture {
  TempDir dir;
  FakeClock clock{1000};
  TestServices services{dir.path(), clock.clock()};
  std::shared_ptr<RecordingSetter> setter = std::make_shared<RecordingSetter>();
  std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
  std::shared_ptr<AppState> state;

  explicit Fixture(InnerState inner = {}, std::shared_ptr<HttpClient> client = nullptr) {
    AppStateParts parts = test_state_parts(dir.path(), setter);
    parts.http_client = std::move(client);
    state = std::make_shared<AppState>(services, std::move(parts), std::move(inner));
  }
  std::optional<PersistedState> file() const {
    if (!std::filesystem::exists(state->state_path)) return std::nullopt;
    auto p = deserialize_persisted_state(read_file(state->state_path));
    EXPECT_TRUE(p.ok());
    return p.ok() ? std::optional<PersistedState>(p.value()) : std::nullopt;
  }
};

json state_changed_payload(const RecordingAppHandle::Call& call) {
  EXPECT_EQ(call.what, "emit");
  EXPECT_EQ(call.event, "state-changed");
  return json::parse(call.payload);
}

// A state as the page gets it, without the revision: two snapshots of the same
// state compare equal.
json state_view(const std::string& text) {
  json j = json::parse(text);
  EXPECT_TRUE(j.contains("revision")) << text;
  j.erase("revision");
  return j;
}

// Every item of the menu does something, and no two share an id: a menu
// entry that reaches no action, or an action that two entries share, shows
// here without a copy of the menu's table. (What each item does: the tests
// below; the labels as the user sees them: the program's own tray tests.)
TEST(TrayMenu, EveryItemOfTheMenuDoesSomething) {
  std::vector<std::string> ids;
  std::function<void(const std::vector<TrayMenuEntry>&)> collect = [&](const auto& entries) {
    for (const TrayMenuEntry& e : entries) {
      if (e.kind == TrayMenuEntry::Kind::Item) ids.push_back(e.id);
      EXPECT_EQ(e.kind == TrayMenuEntry::Kind::Separator, e.label.empty()) << e.id;
      collect(e.children);
    }
  };
  collect(tray_menu_layout());
  ASSERT_FALSE(ids.empty());
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    // A rotation that is already running: "next" announces and starts nothing.
    InnerState inner;
    inner.is_loading = true;
    Fixture f(inner);
    handle_tray_menu_event(f.app, f.state, id);
    EXPECT_FALSE(f.app->wait_for(1).empty());
  }
}

// The tray the program hands the shell: the program's id, tooltip and menu,
// and handlers that reach the program's own.
TEST(TrayMenu, TheTraySpecCarriesTheMenuAndItsHandlers) {
  Fixture f;
  TraySpec spec = tray_spec(f.app, f.state, "png bytes", "com.velmor.orbilux");
  EXPECT_EQ(spec.id, "main-tray");
  EXPECT_EQ(spec.tooltip, "Orbilux");
  EXPECT_EQ(spec.icon_png, "png bytes");
  EXPECT_EQ(spec.icon_name, "com.velmor.orbilux");
  ASSERT_EQ(spec.menu.size(), tray_menu_layout().size());
  for (std::size_t i = 0; i < spec.menu.size(); ++i) {
    EXPECT_EQ(spec.menu[i].id, tray_menu_layout()[i].id);
    EXPECT_EQ(spec.menu[i].label, tray_menu_layout()[i].label);
  }

  spec.on_icon_event(
      TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
  ASSERT_EQ(f.app->calls().size(), 1u);
  EXPECT_EQ(f.app->calls()[0].what, "show");
  spec.on_menu_item("freq_5m");
  auto calls = f.app->wait_for(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(state_changed_payload(calls[1])["settings"]["frequency"], "every5Minutes");
  // The host leaving goes to the window-event hook, which knows the close rule.
  spec.on_host_gone();
  calls = f.app->wait_for(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].what, "window_event");
  EXPECT_EQ(calls[2].code, static_cast<int>(WindowEvent::TrayHostGone));
}

// Items whose effect is one state operation and one announcement.
TEST(TrayMenu, EachSettingItemAnnouncesAndSavesItsResult) {
  struct Case {
    const char* id;
    const char* frequency;
    const char* scope;
    bool paused;
    std::optional<std::uint64_t> next_change;
  };
  const Case cases[] = {
      {"freq_manual", "manual", "allDisplays", false, std::nullopt},
      {"freq_5m", "every5Minutes", "allDisplays", false, 1000 + 300},
      {"freq_15m", "every15Minutes", "allDisplays", false, 1000 + 900},
      {"freq_1h", "hourly", "allDisplays", false, 1000 + 3600},
      {"freq_1d", "daily", "allDisplays", false, 1000 + 86400},
      {"disp_all", "hourly", "allDisplays", false, 5000},
      {"disp_main", "hourly", "mainDisplay", false, 5000},
      {"toggle_pause", "hourly", "allDisplays", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    InnerState inner;
    inner.next_change_epoch_secs = 5000;
    Fixture f(inner);
    const auto current = f.dir.path() / "current.jpg";
    write_file(current, "jpeg");
    with_inner_state(*f.state, [&](InnerState& in) { in.current_file_path = current; });
    handle_tray_menu_event(f.app, f.state, c.id);
    auto calls = f.app->wait_for(1);
    ASSERT_EQ(calls.size(), 1u);
    json s = state_changed_payload(calls[0]);
    // Only a display item applies the current picture again, with its scope.
    auto applied = f.setter->calls();
    if (std::string_view(c.id).starts_with("disp_")) {
      ASSERT_EQ(applied.size(), 1u);
      EXPECT_EQ(applied[0].file, current);
      EXPECT_EQ(display_scope_name(applied[0].scope), c.scope);
    } else {
      EXPECT_TRUE(applied.empty());
    }
    EXPECT_EQ(s["settings"]["frequency"], c.frequency);
    EXPECT_EQ(s["settings"]["displayScope"], c.scope);
    EXPECT_EQ(s["settings"]["isPaused"], c.paused);
    EXPECT_EQ(s["nextChangeEpochSecs"], c.next_change ? json(*c.next_change) : json(nullptr));
    EXPECT_EQ(s["isLoading"], false);
    auto file = f.file();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(change_frequency_name(file->settings.frequency), c.frequency);
    EXPECT_EQ(display_scope_name(file->settings.display_scope), c.scope);
    EXPECT_EQ(file->settings.is_paused, c.paused);
  }
}

TEST(TrayMenu, WindowAndProcessItemsCallTheShellInOrder) {
  struct Case {
    const char* id;
    std::vector<std::string> calls;  // what + event/payload or code
  };
  const Case cases[] = {
      {"open", {"show"}},
      {"check_updates", {"show", "emit trigger-update-check null"}},
      {"quit", {"exit 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Fixture f;
    handle_tray_menu_event(f.app, f.state, c.id);
    // These run on the calling thread: every call is there when it returns.
    std::vector<std::string> got;
    for (const auto& call : f.app->calls()) {
      if (call.what == "emit")
        got.push_back("emit " + call.event + " " + call.payload);
      else if (call.what == "exit")
        got.push_back("exit " + std::to_string(call.code));
      else
        got.push_back(call.what);
    }
    EXPECT_EQ(got, c.calls);
    EXPECT_FALSE(f.file().has_value());
  }
}

TEST(TrayMenu, UnknownIdsDoNothing) {
  Fixture f;
  for (const char* id :
       {"", "Next", "next ", "NEXT", "freq_2h", "main-tray", "disp", "Quit Orbilux", "open\n"}) {
    handle_tray_menu_event(f.app, f.state, id);
  }
  EXPECT_TRUE(f.app->calls().empty());
  // A known item afterwards: its announcement is the only call and its change
  // the only one saved, so nothing else was started on the pool either.
  handle_tray_menu_event(f.app, f.state, "disp_main");
  auto calls = f.app->wait_for(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(state_changed_payload(calls[0])["settings"]["displayScope"], "mainDisplay");
  auto file = f.file();
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->settings, (AppSettings{ChangeFrequency::Hourly, DisplayScope::MainDisplay, false}));
}

TEST(TrayMenu, PauseUnderManualAnnouncesTheUnchangedState) {
  InnerState inner;
  inner.settings.frequency = ChangeFrequency::Manual;
  Fixture f(inner);
  const std::string before = serialize_state_snapshot(f.state->snapshot());
  handle_tray_menu_event(f.app, f.state, "toggle_pause");
  auto calls = f.app->wait_for(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].event, "state-changed");
  EXPECT_EQ(state_view(calls[0].payload), state_view(before));
  EXPECT_FALSE(f.file().has_value());
}

TEST(TrayMenu, ChoosingTheSetFrequencyAgainSetsANewNextChange) {
  Fixture f;
  handle_tray_menu_event(f.app, f.state, "freq_1h");
  auto calls = f.app->wait_for(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(state_changed_payload(calls[0])["nextChangeEpochSecs"], 4600);
  f.clock.set(2000);
  handle_tray_menu_event(f.app, f.state, "freq_1h");
  calls = f.app->wait_for(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(state_changed_payload(calls[1])["nextChangeEpochSecs"], 5600);
  EXPECT_EQ(f.file()->next_change_epoch_secs, 5600u);
}

TEST(TrayMenu, NextWhileARotationRunsAnnouncesLoadingTwiceAndStartsNothing) {
  InnerState inner;
  inner.is_loading = true;
  Fixture f(inner);
  handle_tray_menu_event(f.app, f.state, "next");
  auto calls = f.app->wait_for(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(state_view(calls[0].payload), state_view(calls[1].payload));
  EXPECT_EQ(state_changed_payload(calls[0])["isLoading"], true);
  EXPECT_TRUE(f.setter->calls().empty());
  EXPECT_TRUE(f.state->snapshot().is_loading);
}

TEST(TrayMenu, NextAnnouncesLoadingThenTheRotationsResult) {
  // Every connection goes to a closed loopback port: the rotation fails at its
  // first listing page and its error becomes the announced state's message.
  HttpClientConfig config;
  config.user_agent = HTTP_USER_AGENT;
  config.connect_to = {"::127.0.0.1:1"};
  auto client = HttpClient::create(config);
  ASSERT_TRUE(client.ok()) << client.error();
  Fixture f({}, client.value());
  handle_tray_menu_event(f.app, f.state, "next");
  auto calls = f.app->wait_for(2);
  ASSERT_EQ(calls.size(), 2u);
  json first = state_changed_payload(calls[0]);
  json second = state_changed_payload(calls[1]);
  EXPECT_EQ(first["isLoading"], true);
  EXPECT_EQ(first["errorMessage"], nullptr);
  EXPECT_EQ(second["isLoading"], false);
  ASSERT_TRUE(second["errorMessage"].is_string());
  EXPECT_NE(second["errorMessage"].get<std::string>().find("error sending request"), std::string::npos)
      << second["errorMessage"];
  EXPECT_TRUE(f.setter->calls().empty());
}

TEST(TrayIcon, OnlyALeftButtonReleaseShowsTheWindow) {
  using E = TrayIconEvent;
  struct Case {
    E event;
    bool shows;
  };
  const Case cases[] = {
      {{E::Kind::Click, E::Button::Left, E::ButtonState::Up}, true},
      {{E::Kind::Click, E::Button::Left, E::ButtonState::Down}, false},
      {{E::Kind::Click, E::Button::Right, E::ButtonState::Up}, false},
      {{E::Kind::Click, E::Button::Middle, E::ButtonState::Up}, false},
      {{E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Enter, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Move, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Leave, E::Button::Left, E::ButtonState::Up}, false},
  };
  for (const Case& c : cases) {
    RecordingAppHandle app;
    handle_tray_icon_event(app, c.event);
    EXPECT_EQ(app.calls().size(), c.shows ? 1u : 0u) << int(c.event.kind) << " " << int(c.event.button);
  }
}

}  // namespace
}  // namespace orbilux
