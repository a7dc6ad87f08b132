// The real page in the real program, driven through WebKitWebDriver: it loads
// and shows the state, its content-security policy holds, the bridge answers
// by the permission set, events reach every listener, and nothing outside the
// application's origin reaches the bridge.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>

#include "app_harness.h"
#include "test_content.h"

namespace orbilux::app_test {
namespace {

// Each test gets its own environment, with one solid image served for the first rotation, and a
// driver that starts the program. Setup waits until the page has its bridge object and has
// finished loading; a test that must prepare files before the program starts uses a plain TEST
// instead.
class AppPageTest : public ::testing::Test {
 protected:
  // The image is served before the driver starts the program, so the first rotation finds it. An
  // ASSERT here stops the test when the page never gets its bridge.
  void SetUp() override {
    env_.serve_solid_image("heic2201a", Rgb{200, 40, 90});
    driver_ = std::make_unique<WebDriver>(env_);
    ASSERT_EQ(driver_->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
  }

  // Forwards to the driver's bridge call with an empty object by default. Answers carry "ok" and
  // then either "value" or "error", as the tests below read them.
  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return driver_->invoke(command, args);
  }

  // Declared before driver_, so it is destroyed after it: the driver and its program end before
  // the environment they run in goes away.
  AppEnvironment env_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(AppPageTest, PageLoadsAndShowsTheStateOfTheFirstRotation) {
  // The page comes from the program's own scheme, not from a file or an http address.
  EXPECT_EQ(driver_->url(), "orbilux://app/index.html");
  EXPECT_EQ(driver_->execute("return document.title;"), "Orbilux");
  // Styles and the header icon came from the application's origin.
  EXPECT_EQ(driver_->execute("return getComputedStyle(document.querySelector('.shell')).display !== '';"),
            true);
  // naturalWidth stays 0 until the icon has loaded and decoded, so this waits rather than reads
  // once.
  EXPECT_EQ(driver_->wait_for("document.querySelector('.brand-icon').naturalWidth > 0"), true);
  // The page asks for the state when it loads and follows every announcement
  // after that, so it shows the first rotation whenever that ends.
  EXPECT_EQ(
      driver_->wait_for("document.getElementById('imageTitle').textContent === 'Galaxy heic2201a'", 90s),
      true);
  // The preview must show the image as an inline JPEG data URL.
  EXPECT_EQ(driver_->execute("const img = document.getElementById('previewImg');"
                             "return !img.hidden && img.src.startsWith('data:image/jpeg;base64,');"),
            true);
}

// value holds the expected value when ok is true; when ok is false it holds a text the error must
// contain.
struct OperationCase {
  const char* name;
  nlohmann::json args;
  bool ok;
  nlohmann::json value;  // the value, or a text the error contains
};

TEST_F(AppPageTest, ShellOperationsAnswerByThePermissionSet) {
  const std::vector<OperationCase> cases = {
      {"app:name", {}, true, "Orbilux"},
      {"app:version", {}, true, "1.0.0"},
      {"app:identifier", {}, true, "com.velmor.orbilux"},
      {"window:title", {}, true, "Orbilux"},
      {"window:inner_size", {}, true, {{"width", 416}, {"height", 620}}},
      {"window:scale_factor", {}, true, 1.0},
      {"window:is_resizable", {}, true, false},
      {"window:is_visible", {}, true, true},
      // In the table, not offered by this shell.
      {"updater:download", {}, false, "not supported"},
      {"updater:install", {}, false, "not supported"},
      {"menu:new", {}, false, "not supported"},
      {"tray:new", {}, false, "not supported"},
      // Outside the table: the page may not move, resize or close its window.
      {"window:set_size", {{"width", 10}, {"height", 10}}, false, "not allowed"},
      {"window:close", {}, false, "not allowed"},
      {"fs:read_file", {{"path", "/etc/passwd"}}, false, "not allowed"},
      // Program commands are matched exactly.
      {"Get_State", {}, false, "command Get_State not found"},
      {"get_state ", {}, false, "command get_state  not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty brace initialiser leaves args as JSON null, so it is swapped for an empty object
    // before the call.
    nlohmann::json answer = invoke(c.name, c.args.is_null() ? nlohmann::json::object() : c.args);
    // ASSERT rather than EXPECT: on a mismatched "ok", the branch below would read a field the
    // answer lacks.
    ASSERT_EQ(answer["ok"], c.ok) << answer.dump();
    if (c.ok) {
      EXPECT_EQ(answer["value"], c.value);
    } else {
      // Every failing case keeps a string in value, so get<std::string> does not throw.
      EXPECT_NE(answer["error"].get<std::string>().find(c.value.get<std::string>()), std::string::npos)
          << answer.dump();
    }
  }
}

TEST_F(AppPageTest, TheShellsUpdateCheckRunsTheUpdateFacility) {
  // The update host (served by the local archive) offers 2.0.0: the shell's
  // own check answers as the page's check_for_update command does.
  const nlohmann::json offer = {{"version", "v2.0.0"},
                                {"notes", "Faster rotations"},
                                {"url", "https://" + update_host() + "/pkg.deb"},
                                {"signature", "c2lnbmF0dXJl"}};
  // Set before the call, since each check is one request to the local archive. The version's
  // leading "v" is dropped in the answer: "v2.0.0" comes back as "2.0.0".
  env_.archive().set(testing::update_check_path(),
                     testing::ArchiveResponse::ok(offer.dump(), "application/json"));
  nlohmann::json answer = invoke("updater:check");
  EXPECT_EQ(answer,
            nlohmann::json({{"ok", true}, {"value", {{"version", "2.0.0"}, {"notes", "Faster rotations"}}}}));
  // The whole JSON is compared, so both paths must give the same version and notes and nothing
  // more.
  EXPECT_EQ(answer, invoke("check_for_update"));
}

// Two listeners on one event: stopping the first must leave the second listening.
TEST_F(AppPageTest, EventsReachEveryListenerUntilItStops) {
  // The 300 ms pauses give each emitted event time to reach the listeners before the next step.
  // stopA is the stop function from the first listen promise.
  nlohmann::json got = driver_->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const seen = [];
    Promise.all([
      window.orbilux.listen("ping", (e) => seen.push(["a", e.payload])),
      window.orbilux.listen("ping", (e) => seen.push(["b", e.payload])),
    ]).then(([stopA]) => window.orbilux.invoke("event:emit", { event: "ping", payload: { n: 1 } })
      .then(() => new Promise((r) => setTimeout(r, 300)))
      .then(() => stopA())
      .then(() => window.orbilux.invoke("event:emit", { event: "ping", payload: { n: 2 } }))
      .then(() => new Promise((r) => setTimeout(r, 300)))
      .then(() => done(seen)))
      .catch((e) => done(String(e)));
  )JS");
  // After stopA only listener b sees the second event; the first event reaches a before b.
  EXPECT_EQ(got, nlohmann::json::parse(R"([["a",{"n":1}],["b",{"n":1}],["b",{"n":2}]])")) << got.dump();
  // Names the shell refuses.
  EXPECT_EQ(invoke("event:listen", {{"event", "bad name!"}})["ok"], false);
}

// Inline scripts, a foreign http image and an asset-scheme image must all be refused. An inline
// style and a data image still work.
TEST_F(AppPageTest, ThePolicyRefusesInlineScriptsAndForeignImagesAndShowsDataImages) {
  LoopbackHttpServer foreign;
  // The 300 ms wait lets a refused inline script's effect, if any, and the violation events arrive
  // before the results are read.
  nlohmann::json got = driver_->execute_async(R"JS(
    const [foreign, done] = arguments;
    const out = { violations: [] };
    document.addEventListener("securitypolicyviolation", (e) => out.violations.push(e.effectiveDirective));
    window.__inlineRan = false;
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.body.appendChild(s);
    const probe = document.createElement("div");
    probe.style.width = "37px";
    document.body.appendChild(probe);
    out.inlineStyleWidth = probe.offsetWidth;
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve(-1);
      img.src = src;
    });
    const dataPng = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQI12P4z8AAAAMBAQAY3Y2wAAAAAElFTkSuQmCC";
    Promise.all([load(foreign + "/pixel.png"), load(dataPng), load("asset://localhost/x.png")]).then(([f, d, a]) => {
      setTimeout(() => {
        out.inlineRan = window.__inlineRan;
        out.foreign = f;
        out.data = d;
        out.asset = a;
        done(out);
      }, 300);
    });
  )JS",
                                              {foreign.origin()});
  EXPECT_EQ(got["inlineRan"], false) << got.dump();
  EXPECT_EQ(got["foreign"], -1) << got.dump();
  EXPECT_EQ(got["asset"], -1) << got.dump();
  EXPECT_EQ(got["data"], 1) << got.dump();
  // The probe is 37 pixels wide only if the style attribute was applied.
  EXPECT_EQ(got["inlineStyleWidth"], 37) << got.dump();
  const auto& v = got["violations"];
  EXPECT_NE(std::find(v.begin(), v.end(), "script-src-elem"), v.end()) << got.dump();
  EXPECT_NE(std::find(v.begin(), v.end(), "img-src"), v.end()) << got.dump();
  // The foreign server saw no request at all, so the image was refused before any network request.
  EXPECT_EQ(foreign.request_count(), 0u);
}

// window.open, a foreign iframe, a navigation away and a reload are tried in turn, with pauses
// between them.
TEST_F(AppPageTest, NavigationNewWindowsForeignFramesAndReloadsCannotReachTheBridge) {
  LoopbackHttpServer foreign;
  nlohmann::json got = driver_->execute_async(R"JS(
    const [foreign, done] = arguments;
    const out = {};
    window.__marker = 42;
    out.newWindowIsNull = window.open(foreign + "/new.html") === null;
    const frame = document.createElement("iframe");
    frame.src = foreign + "/frame.html";
    document.body.appendChild(frame);
    setTimeout(() => {
      location.href = foreign + "/away.html";
      setTimeout(() => {
        location.reload();
        setTimeout(() => { out.marker = window.__marker; done(out); }, 800);
      }, 800);
    }, 500);
  )JS",
                                              {foreign.origin()});
  EXPECT_EQ(got["newWindowIsNull"], true) << got.dump();
  // The marker set on window survives only if the document was neither replaced by the navigation
  // nor reloaded.
  EXPECT_EQ(got["marker"], 42) << "the page was reloaded or replaced";
  EXPECT_EQ(driver_->url(), "orbilux://app/index.html");
  // The foreign pages would have asked the bridge to end the program.
  EXPECT_EQ(foreign.request_count(), 0u);
  // The bridge still answers and the program still runs after all of it.
  EXPECT_EQ(invoke("app:version")["value"], "1.0.0");
  EXPECT_TRUE(driver_->app_pid().has_value());
}

// A plain TEST, because the state file must be written before the program starts.
TEST(AppPageExit, TheExitRequestEndsTheProgramAndWritesNothing) {
  AppEnvironment env;
  std::filesystem::create_directories(env.state_file().parent_path());
  const std::string state =
      R"({"settings":{"frequency":"manual","displayScope":"allDisplays","isPaused":false},"currentImage":null,)"
      R"("currentFilePath":null,"currentContentHash":null,"nextChangeEpochSecs":null,"nextPageNumber":3,)"
      R"("recentImageIds":["heic0001a"],"recentContentHashes":[]})";
  std::ofstream(env.state_file()) << state;
  // The time is recorded now, so a rewrite at exit shows in either the content or the time, even
  // if the same text were written back.
  const auto written = std::filesystem::last_write_time(env.state_file());
  WebDriver driver(env);
  ASSERT_EQ(driver.wait_for("typeof window.orbilux === 'object'"), true);
  const std::optional<pid_t> pid = driver.app_pid();
  ASSERT_TRUE(pid);
  // Later, so that the driver's call returns before the program ends.
  driver.execute("setTimeout(() => window.orbilux.invoke('process:exit', { code: 0 }), 200); return null;");
  // Gone, or a zombie that the driver has yet to reap.
  auto ended = [&] {
    // A missing file reads as an empty text, which counts as ended.
    std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The stat line is "pid (name) state ...". rfind finds the last ')', because a name may itself
    // contain one. For "1234 (orbilux) Z ...", the character two places after ')' is 'Z'.
    const auto close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
  };
  EXPECT_TRUE(eventually(ended, 20s)) << "the program still runs";
  std::ifstream in(env.state_file());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), state);
  EXPECT_EQ(std::filesystem::last_write_time(env.state_file()), written);
}

// The programs started from this test's environment (HOME is its own folder).
std::vector<pid_t> programs_of(const AppEnvironment& env) {
  std::vector<pid_t> found;
  const std::string home = "HOME=" + env.dir().string();
  // Every process on the machine is scanned; only numeric entries under /proc are processes.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    // With the error code, an unreadable link gives an empty path that never matches, rather than
    // throwing.
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) != app_binary()) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string environ_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // environ holds NUL-separated entries. The trailing NUL keeps a HOME that merely starts with
    // this folder's path from matching.
    if (environ_text.find(home + '\0') != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(AppPageTest, TheRestartRequestStartsTheProgramAgain) {
  const std::optional<pid_t> old = driver_->app_pid();
  ASSERT_TRUE(old);
  driver_->execute("setTimeout(() => window.orbilux.invoke('process:restart'), 200); return null;");
  std::vector<pid_t> now;
  // The restarted program must be the only program of this environment, and a process other than
  // the old one.
  ASSERT_TRUE(eventually(
      [&] {
        now = programs_of(env_);
        return now.size() == 1 && now.front() != *old;
      },
      30s));
  // The new process counts only once its window is shown.
  EXPECT_TRUE(eventually([&] { return find_windows(env_.display(), "Orbilux").size() == 1; }, 60s));
  // Ends the restarted program so it does not outlive the test.
  kill(now.front(), SIGTERM);
}

TEST_F(AppPageTest, ACallWithoutTheBridgesTokenIsRefused) {
  // Messages go straight to the message handler, without window.orbilux: first a token that is not
  // the bridge's, then no token, then text that is not JSON.
  nlohmann::json got = driver_->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const post = (text) => window.webkit.messageHandlers.orbilux.postMessage(text)
      .then((reply) => JSON.parse(reply), (e) => ({ thrown: String(e) }));
    Promise.all([
      post(JSON.stringify({ token: "0".repeat(64), cmd: "app:version", args: {} })),
      post(JSON.stringify({ cmd: "process:exit", args: { code: 3 } })),
      post("not json"),
    ]).then(done);
  )JS");
  ASSERT_EQ(got.size(), 3u) << got.dump();
  // The first two calls are refused as not allowed.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i]["ok"], false) << got.dump();
    EXPECT_NE(got[i]["error"].get<std::string>().find("not allowed"), std::string::npos) << got.dump();
  }
  // For the text that is not JSON, only the refusal is checked.
  EXPECT_EQ(got[2]["ok"], false) << got.dump();
  // The unauthorised process:exit with code 3 did not end the program.
  EXPECT_TRUE(driver_->app_pid().has_value());
}

}  // namespace
}  // namespace orbilux::app_test
