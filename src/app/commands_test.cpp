/*
 * Tests dispatch_command end to end through a Fixture that builds an AppState in a fresh temporary
 * folder with a fake clock, a recording wallpaper setter, recording openers and a recording app
 * handle whose emissions go into the same PageLog as the calls' replies. Fixture::run dispatches
 * one call, waits for one more reply and returns the newest reply, so a test can read events and
 * replies in the order the page would get them. The cases cover which names are taken, the
 * event-before-reply order of state commands, rejected arguments, the HTTPS link rule, the reveal
 * running outside the state lock, the revision ordering in events.cpp, and commands running side
 * by side.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "app/command_test_support.h"
#include "app/events.h"
#include "store/settings.h"
#include "store/test_support.h"

namespace orbilux {
namespace {

using command_test::make_call;
using command_test::PageLog;
using command_test::RecordingOpeners;
using command_test::Seen;
using nlohmann::json;

// Fixed start time for the fake clock; "every5Minutes" is expected to schedule the next change at
// NOW + 300 seconds.
constexpr std::int64_t NOW = 1'800'000'000;

// Members are initialized in declaration order, and several initializers use earlier members:
// services uses dir and clock, and app uses log. Keep that order when adding members; the state is
// built last, in the constructor.
struct Fixture {
  TempDir dir;
  FakeClock clock{NOW};
  TestServices services{dir.path(), clock.clock()};
  std::shared_ptr<RecordingSetter> setter = std::make_shared<RecordingSetter>();
  std::shared_ptr<PageLog> log = std::make_shared<PageLog>();
  std::shared_ptr<RecordingAppHandle> app = command_test::recording_app(log);
  RecordingOpeners openers;
  std::shared_ptr<AppState> state;

  // A default InnerState is empty; tests pass one to preset the current file path, is_loading or
  // an error message before the state exists.
  explicit Fixture(InnerState inner = {}) {
    AppStateParts parts = test_state_parts(dir.path(), setter);
    state = std::make_shared<AppState>(services, std::move(parts), std::move(inner));
  }

  // Passes the recording openers and a default-constructed update environment; returns only
  // whether the name was taken and does not wait for a reply.
  bool dispatch(const std::string& name, json args = json::object()) {
    return dispatch_command(app, state, make_call(log, name, std::move(args)), {openers.openers(), {}});
  }
  // Dispatches and waits for the reply; the call must be taken.
  Seen run(const std::string& name, json args = json::object()) {
    // The count is taken before dispatching, so waiting for before + 1 still works when one
    // fixture runs several commands in a row.
    const std::size_t before = log->replies();
    EXPECT_TRUE(dispatch(name, std::move(args))) << name;
    EXPECT_TRUE(log->wait_replies(before + 1)) << name;
    auto seen = log->all();
    // Scans from the back because the log also holds events and earlier replies; a default Seen
    // comes back only if no reply was recorded.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (it->kind == Seen::Kind::Reply) return *it;
    }
    return {};
  }
  std::vector<Seen> events() const {
    std::vector<Seen> out;
    for (auto& s : log->all()) {
      if (s.kind == Seen::Kind::Event) out.push_back(s);
    }
    return out;
  }
  // The fixture starts in an empty temporary folder, so the state file exists only if some command
  // saved the state.
  bool saved() const { return std::filesystem::exists(state->state_path); }
};

// A state as the page gets it, without the revision: two snapshots of the same
// state compare equal.
json state_view(std::string_view text) {
  // The revision differs between any two snapshots, so it is checked for and then removed; the
  // rest of the state can then be compared.
  json j = json::parse(text);
  EXPECT_TRUE(j.contains("revision")) << text;
  j.erase("revision");
  return j;
}
json snapshot_view(AppState& state) { return state_view(serialize_state_snapshot(state.snapshot())); }

TEST(DispatchCommand, TakesOnlyTheNineNamesExactly) {
  Fixture f;
  // Near misses of the taken names: other case, surrounding whitespace, a trailing newline,
  // missing or changed characters, and plural or shortened variants. All of them must be refused.
  const char* not_taken[] = {"Get_state",
                             "GET_STATE",
                             "get_state ",
                             " get_state",
                             "get_state\n",
                             "getstate",
                             "get-state",
                             "",
                             "next_wallpaper ",
                             "Next_wallpaper",
                             "open_external_link ",
                             "OPEN_EXTERNAL_LINK",
                             "reveal_current_file\t",
                             "install_updates",
                             "check_for_updates",
                             "toggle_pause",
                             "set_frequency_"};
  for (const char* name : not_taken) EXPECT_FALSE(f.dispatch(name)) << '"' << name << '"';
  // The explicit length of 10 keeps the trailing NUL byte in the name; a plain C string would stop
  // before it.
  EXPECT_FALSE(f.dispatch(std::string("get_state\0", 10)));

  // The names that are taken each answer once; the state commands with the
  // state as it is after them.
  struct Taken {
    const char* name;
    json args;
    bool announces;
  };
  // Seven of the taken names are run here, and announces marks the ones expected to emit
  // state-changed. next_wallpaper has its own test below.
  const Taken taken[] = {
      {"get_state", json::object(), false},
      {"set_frequency", {{"frequency", "daily"}}, true},
      {"set_display_scope", {{"scope", "allDisplays"}}, true},
      {"toggle_paused", json::object(), true},
      {"reveal_current_file", json::object(), false},
      {"open_external_link", {{"url", "https://example.org/"}}, false},
      {"check_for_update", json::object(), false},
  };
  for (const Taken& t : taken) {
    const std::size_t events_before = f.events().size();
    Seen reply = f.run(t.name, t.args);
    EXPECT_EQ(reply.name, t.name);
    // Compares event counts before and after each command, because the events from earlier
    // commands stay in the log.
    EXPECT_EQ(f.events().size() - events_before, t.announces ? 1u : 0u) << t.name;
  }
  // No call that was not taken ever replied.
  EXPECT_EQ(f.log->replies(), std::size(taken));
}

// The cases run in order on one fixture, so each starts from the state the one before it left: the
// first toggle pauses, manual keeps the pause, and the last toggle runs under manual.
TEST(DispatchCommand, StateCommandsAnnounceTheirSnapshotBeforeReplyingWithIt) {
  Fixture f;
  struct Case {
    const char* name;
    json args;
    std::function<void(const StateSnapshot&)> check;
  };
  const Case cases[] = {
      {"set_frequency",
       {{"frequency", "every5Minutes"}},
       [](const StateSnapshot& s) {
         EXPECT_EQ(s.settings.frequency, ChangeFrequency::Every5Minutes);
         EXPECT_EQ(s.next_change_epoch_secs, NOW + 300);
       }},
      // A retired name is read as hourly; the map form is accepted too.
      {"set_frequency",
       {{"frequency", "every30Minutes"}},
       [](const StateSnapshot& s) { EXPECT_EQ(s.settings.frequency, ChangeFrequency::Hourly); }},
      {"set_frequency",
       {{"frequency", {{"daily", nullptr}}}, {"unread", 1}},
       [](const StateSnapshot& s) { EXPECT_EQ(s.settings.frequency, ChangeFrequency::Daily); }},
      {"toggle_paused", json::object(),
       [](const StateSnapshot& s) {
         EXPECT_TRUE(s.settings.is_paused);
         // While paused, no next change is scheduled.
         EXPECT_EQ(s.next_change_epoch_secs, std::nullopt);
       }},
      {"set_display_scope",
       {{"scope", "mainDisplay"}},
       [](const StateSnapshot& s) { EXPECT_EQ(s.settings.display_scope, DisplayScope::MainDisplay); }},
      {"set_frequency",
       {{"frequency", "manual"}},
       [](const StateSnapshot& s) {
         EXPECT_EQ(s.settings.frequency, ChangeFrequency::Manual);
         EXPECT_TRUE(s.settings.is_paused);  // kept under manual
       }},
      // Under manual nothing changes, and the unchanged state is announced all the same.
      {"toggle_paused", json::object(),
       [](const StateSnapshot& s) { EXPECT_EQ(s.settings.frequency, ChangeFrequency::Manual); }},
  };
  for (const Case& c : cases) {
    const std::size_t start = f.log->all().size();
    Seen reply = f.run(c.name, c.args);
    auto seen = f.log->all();
    // Exactly two new entries per command, the event and then the reply, with nothing emitted in
    // between or after.
    ASSERT_EQ(seen.size(), start + 2) << c.name;
    const Seen& event = seen[start];
    EXPECT_EQ(event.kind, Seen::Kind::Event);
    EXPECT_EQ(event.name, "state-changed");
    EXPECT_EQ(seen[start + 1].kind, Seen::Kind::Reply);
    EXPECT_TRUE(reply.ok);
    // The event and the reply carry the same payload, revision included, and match the state as it
    // is after the command.
    EXPECT_EQ(event.json, reply.json);
    EXPECT_EQ(state_view(reply.json), snapshot_view(*f.state)) << c.name;
    c.check(f.state->snapshot());
  }
  // At least one of the state commands wrote the state file.
  EXPECT_TRUE(f.saved());
}

TEST(DispatchCommand, RejectedArgumentsTouchNothing) {
  struct Case {
    const char* name;
    json args;
    const char* key;
  };
  // The map form is rejected unless it is exactly one known key with a null value; compare
  // {"daily": null}, which the previous test accepts.
  const Case cases[] = {
      {"set_frequency", json::object(), "frequency"},
      {"set_frequency", nullptr, "frequency"},
      {"set_frequency", json::array({"daily"}), "frequency"},
      {"set_frequency", {{"Frequency", "daily"}}, "frequency"},
      {"set_frequency", {{"frequency", "Daily"}}, "frequency"},
      {"set_frequency", {{"frequency", "daily "}}, "frequency"},
      {"set_frequency", {{"frequency", "fortnightly"}}, "frequency"},
      {"set_frequency", {{"frequency", ""}}, "frequency"},
      {"set_frequency", {{"frequency", nullptr}}, "frequency"},
      {"set_frequency", {{"frequency", 3}}, "frequency"},
      {"set_frequency", {{"frequency", json::array({"daily"})}}, "frequency"},
      {"set_frequency", {{"frequency", {{"daily", 1}}}}, "frequency"},
      {"set_frequency", {{"frequency", {{"daily", nullptr}, {"hourly", nullptr}}}}, "frequency"},
      {"set_frequency", {{"frequency", json::object()}}, "frequency"},
      {"set_display_scope", json::object(), "scope"},
      {"set_display_scope", {{"displayScope", "mainDisplay"}}, "scope"},
      {"set_display_scope", {{"scope", "MainDisplay"}}, "scope"},
      {"set_display_scope", {{"scope", "secondDisplay"}}, "scope"},
      {"set_display_scope", {{"scope", true}}, "scope"},
      {"set_display_scope", {{"scope", {{"mainDisplay", "x"}}}}, "scope"},
      {"open_external_link", json::object(), "url"},
      {"open_external_link", {{"link", "https://example.org/"}}, "url"},
      {"open_external_link", {{"url", nullptr}}, "url"},
      {"open_external_link", {{"url", 8}}, "url"},
      {"open_external_link", {{"url", json::array({"https://example.org/"})}}, "url"},
      {"open_external_link", {{"url", {{"href", "https://example.org/"}}}}, "url"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh fixture with a current file set, so an accepted display scope could
    // reach the setter; the test checks that it never does.
    InnerState inner;
    inner.current_file_path = "/nowhere/current.jpg";
    Fixture f(std::move(inner));
    const json before = snapshot_view(*f.state);
    Seen reply = f.run(c.name, c.args);
    const std::string where = std::string(c.name) + " " + c.args.dump();
    EXPECT_FALSE(reply.ok) << where;
    const json text = json::parse(reply.json);
    ASSERT_TRUE(text.is_string()) << where;
    // rfind(prefix, 0) == 0 checks that the error text starts with invalid_argument_text for the
    // key and command with an empty detail, whatever detail the command appends.
    EXPECT_EQ(text.get<std::string>().rfind(invalid_argument_text(c.key, c.name, ""), 0), 0u)
        << where << ": " << text;
    EXPECT_TRUE(f.events().empty()) << where;
    EXPECT_EQ(snapshot_view(*f.state), before) << where;
    EXPECT_FALSE(f.saved()) << where;
    EXPECT_TRUE(f.setter->calls().empty()) << where;
    EXPECT_TRUE(f.openers.links().empty()) << where;
  }
}

TEST(DispatchCommand, OpenExternalLinkRunsInlineWithTheHttpsRule) {
  struct Case {
    std::string link;
    bool allowed;
  };
  const Case cases[] = {
      {"https://esahubble.org/images/heic0506a/", true},
      {"https://", true},
      {"https://a&calc.exe|x^y", true},  // handed over unchanged; no interpreter sees it
      {"https://\xc3\xa9t\xc3\xa9", true},
      {"http://esahubble.org/", false},
      {"HTTPS://esahubble.org/", false},
      {"Https://esahubble.org/", false},
      {"httpS://esahubble.org/", false},
      {" https://esahubble.org/", false},
      {"https:/esahubble.org", false},
      {"https:", false},
      {"https:/", false},
      {"", false},
      {"ftp://esahubble.org/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {std::string("https:/\0/", 9), false},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Inline: the reply is there when dispatch returns.
    ASSERT_TRUE(f.dispatch("open_external_link", {{"url", c.link}}));
    auto seen = f.log->all();
    // One entry only: the link command replies and emits no event.
    ASSERT_EQ(seen.size(), 1u) << c.link;
    EXPECT_EQ(seen[0].ok, c.allowed) << c.link;
    // An allowed link replies with JSON null; a refused one replies with the JSON string form of
    // ONLY_HTTPS_LINKS_TEXT.
    EXPECT_EQ(seen[0].json, c.allowed ? "null" : "\"Only HTTPS links are allowed\"") << c.link;
    EXPECT_EQ(f.openers.links(), c.allowed ? std::vector<std::string>{c.link} : std::vector<std::string>{})
        << c.link;
  }
}

TEST(DispatchCommandConcurrency, RevealCurrentFileCopiesThePathAndRevealsOutsideTheLock) {
  {
    Fixture f;  // no current wallpaper
    Seen reply = f.run("reveal_current_file");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
    EXPECT_TRUE(f.openers.revealed().empty());
  }
  InnerState inner;
  inner.current_file_path = "/gone/heic0506a.jpg";  // deleted files are revealed all the same
  Fixture f(std::move(inner));
  // The reveal runs on a worker while another thread must still get the state.
  bool state_free = false;
  // The hook runs inside the reveal. It takes a snapshot on another thread and waits for it for up
  // to 30 seconds, so state_free stays false if the reveal held the state's lock.
  f.openers.on_reveal = [&](const std::filesystem::path&) {
    auto other = std::async(std::launch::async, [&] { return f.state->snapshot(); });
    state_free = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  };
  // An unknown argument is ignored rather than rejected.
  Seen reply = f.run("reveal_current_file", {{"ignored", 1}});
  EXPECT_EQ(reply.json, "null");
  EXPECT_EQ(f.openers.revealed(), std::vector<std::filesystem::path>{"/gone/heic0506a.jpg"});
  EXPECT_TRUE(state_free);
  EXPECT_TRUE(f.events().empty());
}

TEST(DispatchCommand, DisplayScopeFailureIsAnnouncedInTheSnapshot) {
  TempDir files;
  // A real file is written so that changing the scope actually reaches the failing setter.
  write_file(files.path() / "current.jpg", "x");
  InnerState inner;
  inner.current_file_path = files.path() / "current.jpg";
  inner.error_message = "an older failure";
  Fixture f(std::move(inner));
  f.setter->fail_with(WallpaperError{WallpaperError::Kind::Failed, "the service said no"});
  Seen reply = f.run("set_display_scope", {{"scope", "mainDisplay"}});
  // The command still succeeds; the setter's failure replaces the older error message, with a
  // prefix added, in both the reply and the event.
  EXPECT_TRUE(reply.ok);
  const json j = json::parse(reply.json);
  EXPECT_EQ(j["settings"]["displayScope"], "mainDisplay");
  EXPECT_EQ(j["errorMessage"], "Failed to set desktop wallpaper: the service said no");
  ASSERT_EQ(f.events().size(), 1u);
  EXPECT_EQ(f.events()[0].json, reply.json);
}

TEST(DispatchCommand, NextWallpaperDuringARunningRotationShowsItLoadingThrice) {
  InnerState inner;
  inner.is_loading = true;  // as a rotation on another task has it
  inner.error_message = "an older failure";
  Fixture f(std::move(inner));
  Seen reply = f.run("next_wallpaper");
  auto seen = f.log->all();
  // While the state is already loading, next_wallpaper emits two events and then replies. All
  // three show it loading with the older error untouched, the setter is never called and nothing
  // is saved.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, Seen::Kind::Event);
  EXPECT_EQ(seen[1].kind, Seen::Kind::Event);
  EXPECT_EQ(seen[2].kind, Seen::Kind::Reply);
  for (const Seen& s : seen) {
    const json j = json::parse(s.json);
    EXPECT_EQ(j["isLoading"], true);
    EXPECT_EQ(j["errorMessage"], "an older failure");
  }
  EXPECT_TRUE(f.setter->calls().empty());
  EXPECT_FALSE(f.saved());
}

TEST(DispatchCommand, AStateOlderThanOneThePageHasNeverFollowsIt) {
  // A get_state reply taken while a rotation runs, handed on after the
  // rotation announced its end: the page must not be put back to the wait.
  InnerState inner;
  inner.is_loading = true;
  Fixture f(std::move(inner));
  const StateSnapshot taken_first = f.state->snapshot();
  // set_frequency returns a snapshot with a higher revision than the one taken just before it.
  const StateSnapshot taken_later = f.state->set_frequency(ChangeFrequency::Daily);

  // Sending the newer snapshot first raises the sent revision, so the older one on the next line
  // is dropped.
  emit_state_changed(*f.app, taken_later);
  emit_state_changed(*f.app, taken_first);  // older than what the page has: dropped
  // The older snapshot is not sent; reply_with_state replies with the state's current snapshot
  // instead. That snapshot equals taken_later apart from a revision at least as high.
  reply_with_state(make_call(f.log, "get_state"), *f.state, taken_first);
  reply_with_state(make_call(f.log, "set_frequency"), *f.state, taken_later);
  StateSnapshot by_hand;  // not taken from a state: not ordered, always sent
  // A default snapshot has revision 0, which the ordering never drops and which leaves the
  // recorded revision unchanged.
  emit_state_changed(*f.app, by_hand);

  const auto seen = f.log->all();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, Seen::Kind::Event);
  EXPECT_EQ(seen[0].json, serialize_state_snapshot(taken_later));
  for (int i : {1, 2}) {
    EXPECT_EQ(seen[i].kind, Seen::Kind::Reply);
    EXPECT_EQ(state_view(seen[i].json), state_view(serialize_state_snapshot(taken_later))) << seen[i].name;
    EXPECT_GE(json::parse(seen[i].json)["revision"], taken_later.revision) << seen[i].name;
  }
  EXPECT_EQ(seen[3].json, serialize_state_snapshot(by_hand));
  // The get_state reply carries the newer frequency, so it was not sent in its original form.
  EXPECT_EQ(json::parse(seen[1].json)["settings"]["frequency"], "daily");
}

// Every emission reports failure, and the reveal is held on a latch, to show that other commands
// neither queue behind it nor stop on a failed emission.
TEST(DispatchCommandConcurrency, CommandsRunSideBySideAndFailedEmissionsAreIgnored) {
  Fixture f;
  f.app->fail_emissions();
  std::latch release(1);
  // Sets a current file after the state is built, so the reveal has a path to hand over.
  with_inner_state(*f.state, [](InnerState& s) { s.current_file_path = "/pictures/a.jpg"; });
  f.openers.on_reveal = [&](const std::filesystem::path&) { release.wait(); };
  ASSERT_TRUE(f.dispatch("reveal_current_file"));
  // While the reveal is held, a second and third command still complete.
  f.run("get_state");
  Seen set = f.run("set_frequency", {{"frequency", "daily"}});
  EXPECT_TRUE(set.ok);
  EXPECT_EQ(json::parse(set.json)["settings"]["frequency"], "daily");
  // Only the two later commands have replied; the reveal is still blocked.
  EXPECT_EQ(f.log->replies(), 2u);
  release.count_down();
  ASSERT_TRUE(f.log->wait_replies(3));
  EXPECT_EQ(f.log->all().back().name, "reveal_current_file");
  // Only set_frequency emits an event. It reached the handle and was recorded although emit
  // returned false, and the command still replied.
  EXPECT_EQ(f.events().size(), 1u);  // recorded, though reported as failed
}

}  // namespace
}  // namespace orbilux
