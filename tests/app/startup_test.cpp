// Start-up of the real program: a fresh start rotates at once onto the X11
// root; a start with a picture shows its preview from the first state; a
// fatal start-up error ends it with 101 and its message; neither the window
// nor its page loads an OpenGL driver of GTK's.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux::app_test {
namespace {

TEST(AppStartup, AStartWithoutStateFileRotatesAtOnceOntoTheRoot) {
  AppEnvironment env;
  const Rgb colour{30, 170, 90};
  env.serve_solid_image("heic2101a", colour);
  ASSERT_FALSE(std::filesystem::exists(env.state_file()));

  auto app = env.start_app();
  const bool shown = eventually(
      [&] {
        auto pixel = root_pixel(env.display(), 640, 512);
        return pixel && near(*pixel, colour);
      },
      90s);
  ASSERT_TRUE(shown) << app->stderr_text()
                     << "\narchive requests: " << nlohmann::json(env.archive().requests()).dump();
  for (auto [x, y] : {std::pair{0, 0}, std::pair{1279, 1023}}) {
    auto pixel = root_pixel(env.display(), x, y);
    ASSERT_TRUE(pixel);
    EXPECT_TRUE(near(*pixel, colour)) << x << "," << y;
  }
  // The rotation's result was written when it happened.
  nlohmann::json state;
  EXPECT_TRUE(eventually(
      [&] {
        std::ifstream in(env.state_file());
        state = nlohmann::json::parse(in, nullptr, false);
        return state.is_object() && state["currentImage"].is_object();
      },
      10s));
  EXPECT_EQ(state["currentImage"]["id"], "heic2101a") << state.dump();
  EXPECT_TRUE(app->running());
}

// The value of `name` in the environment a process was started with; empty
// when it was not set.
std::string started_with(pid_t pid, std::string_view name) {
  const std::string environ = testing::read_file("/proc/" + std::to_string(pid) + "/environ");
  const std::string prefix = std::string(name) + "=";
  std::string found;
  for (std::size_t at = 0; at < environ.size();) {
    const std::size_t end = std::min(environ.find('\0', at), environ.size());
    if (environ.compare(at, prefix.size(), prefix) == 0) found = environ.substr(at, end - at);
    at = end + 1;
  }
  return found;
}

bool maps_glx_driver(pid_t pid) {
  return testing::read_file("/proc/" + std::to_string(pid) + "/maps").find("libGLX_mesa.so") !=
         std::string::npos;
}

// GTK's probe of the OpenGL drivers loads Mesa's GLX driver into each process
// that opens the display: the window's and the page's web process. The program
// skips it in both, without WebKit's warning about it, unless the user chose a
// GL mode. Only the processes of the page's first load get the program's
// setting: a web process started later, like any program started from here,
// gets the user's environment.
TEST(AppStartup, TheWindowAndItsPageSkipGtksGlProbeUnlessTheUserChoseAGlMode) {
  struct Case {
    std::optional<std::string> user_choice;
    bool glx_driver_loaded;
    std::string first_processes_get;
    std::string later_processes_get;
  };
  for (const Case& c : {Case{std::nullopt, false, "GDK_GL=disable", ""},
                        Case{"legacy", true, "GDK_GL=legacy", "GDK_GL=legacy"}}) {
    SCOPED_TRACE("GDK_GL=" + c.user_choice.value_or("(unset)"));
    AppEnvironment env;
    env.set_env("GDK_GL", c.user_choice);
    // No update on offer: the page's quiet check, a few seconds after it has
    // loaded, is one request here.
    const std::string update_path = testing::update_check_path();
    env.archive().set(update_path, testing::ArchiveResponse::with_status(204));
    auto app = env.start_app();
    const auto webkit_children = [&] {
      std::vector<pid_t> out;
      for (pid_t child : child_processes(app->pid())) {
        if (process_executable(child).filename().string().starts_with("WebKit")) out.push_back(child);
      }
      return out;
    };
    // The page has loaded and run its script: its web process is long past
    // GTK's start.
    ASSERT_TRUE(eventually([&] { return env.archive().request_count(update_path) >= 1; }, 60s))
        << app->stderr_text();
    ASSERT_GE(webkit_children().size(), 2u);  // the network and the web process

    const std::string maps = testing::read_file("/proc/" + std::to_string(app->pid()) + "/maps");
    ASSERT_NE(maps.find("libgtk-3.so"), std::string::npos);
    EXPECT_EQ(maps_glx_driver(app->pid()), c.glx_driver_loaded);
    const std::vector<pid_t> firsts = web_processes(app->pid());
    ASSERT_EQ(firsts.size(), 1u);
    const pid_t first = firsts[0];
    // With the user's GL mode the web process does what WebKit does with it.
    if (!c.user_choice) {
      EXPECT_FALSE(maps_glx_driver(first));
    }
    for (pid_t child : webkit_children()) {
      EXPECT_EQ(started_with(child, "GDK_GL"), c.first_processes_get) << process_executable(child);
    }
    EXPECT_EQ(app->stderr_text().find("hardware acceleration"), std::string::npos) << app->stderr_text();

    // The page's web process ends; the one the page comes back in is started
    // from the program's environment as it is now.
    ASSERT_EQ(kill(first, SIGKILL), 0);
    std::vector<pid_t> seconds;
    ASSERT_TRUE(eventually(
        [&] {
          seconds = web_processes(app->pid());
          return seconds.size() == 1 && seconds[0] != first;
        },
        60s))
        << app->stderr_text();
    EXPECT_EQ(started_with(seconds[0], "GDK_GL"), c.later_processes_get);
    EXPECT_TRUE(app->running());
  }
}

TEST(AppStartup, AnHttpsClientThatCannotBeBuiltEndsTheStartWith101) {
  AppEnvironment env;
  const auto empty_ca = env.dir() / "empty-ca.pem";
  std::ofstream(empty_ca) << "no certificate here\n";
  env.set_env("ORBILUX_TEST_CA_FILE", empty_ca.string());

  auto app = env.start_app();
  std::optional<int> code = app->wait_exit(60s);
  ASSERT_TRUE(code) << "the program kept running";
  EXPECT_EQ(*code, 101);
  EXPECT_EQ(app->stderr_text(),
            "The HTTPS client could not be built: no certificate in the CA file " + empty_ca.string() + "\n");
  EXPECT_TRUE(find_windows(env.display(), "Orbilux").empty());
  EXPECT_FALSE(std::filesystem::exists(env.state_file()));
}

// Without a display the start ends with 101, saying which displays it tried by
// name, or that none is set.
TEST(AppStartup, WithoutADisplayTheStartSaysWhichItTriedOrThatNoneIsSet) {
  struct Case {
    std::optional<std::string> gdk_backend, wayland_display, display;
    std::string message;
  };
  const std::string failure = "error while running Orbilux desktop app: cannot open display";
  const Case cases[] = {
      {"x11", std::nullopt, std::nullopt, failure + ": no display is set (DISPLAY)"},
      {std::nullopt, std::nullopt, std::nullopt,
       failure + ": no display is set (WAYLAND_DISPLAY or DISPLAY)"},
      {"x11", "wayland-orbilux-none", std::nullopt, failure + ": no display is set (DISPLAY)"},
      {std::nullopt, "wayland-orbilux-none", std::nullopt, failure + " wayland-orbilux-none"},
      {"wayland,x11", "wayland-orbilux-none", ":9999", failure + " wayland-orbilux-none or :9999"},
      {"x11", std::nullopt, ":9999", failure + " :9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gdk_backend.value_or("(unset)") + " / " + c.wayland_display.value_or("(unset)") + " / " +
                 c.display.value_or("(unset)"));
    AppEnvironment env;
    // A runtime folder of its own: no compositor's default socket in it.
    std::filesystem::create_directories(env.dir() / "runtime");
    env.set_env("XDG_RUNTIME_DIR", (env.dir() / "runtime").string());
    env.set_env("GDK_BACKEND", c.gdk_backend);
    env.set_env("WAYLAND_DISPLAY", c.wayland_display);
    env.set_env("DISPLAY", c.display);
    auto app = env.start_app();
    std::optional<int> code = app->wait_exit(60s);
    ASSERT_TRUE(code) << "the program kept running";
    EXPECT_EQ(*code, 101);
    EXPECT_EQ(app->stderr_text(), c.message + "\n");
  }
}

TEST(AppStartup, TheFirstStateOfAStartWithAPictureCarriesItsPreview) {
  AppEnvironment env;
  const std::filesystem::path picture = env.dir() / "pictures" / "heic0001a-start.jpg";
  std::filesystem::create_directories(picture.parent_path());
  std::ofstream(picture, std::ios::binary) << testing::make_test_jpeg(1920, 1080, 7);
  std::filesystem::create_directories(env.state_file().parent_path());
  // The next change a day away: nothing is fetched, so whatever preview the
  // page gets comes from start-up.
  const long next = static_cast<long>(std::time(nullptr)) + 86400;
  std::ofstream(env.state_file())
      << R"({"settings":{"frequency":"daily","displayScope":"allDisplays","isPaused":false},)"
      << R"("currentImage":{"id":"heic0001a","title":"Start Galaxy","credit":"ESA/Hubble","dateCaptured":"2001",)"
      << R"("imageUrl":"https://cdn.esahubble.org/archives/images/large/heic0001a.jpg","fallbackImageUrl":null,)"
      << R"("detailsUrl":"https://esahubble.org/images/heic0001a/","width":1920,"height":1080},)"
      << R"("currentFilePath":)" << nlohmann::json(picture.string()).dump()
      << R"(,"currentContentHash":null,"nextChangeEpochSecs":)" << next
      << R"(,"nextPageNumber":2,"recentImageIds":["heic0001a"],"recentContentHashes":[]})";

  WebDriver driver(env);
  ASSERT_EQ(driver.wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
            true);
  // The page's own first get_state drew it: the 840-pixel-wide preview.
  EXPECT_EQ(driver.wait_for("(() => { const img = document.getElementById('previewImg');"
                            " return !img.hidden && img.src.startsWith('data:image/jpeg;base64,')"
                            " && img.naturalWidth === 840; })()"),
            true)
      << driver.stderr_text();
  EXPECT_EQ(driver.execute("return document.getElementById('imageTitle').textContent;"), "Start Galaxy");
  const nlohmann::json state = driver.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    window.orbilux.invoke("get_state").then(done, (error) => done(String(error)));
  )JS");
  ASSERT_TRUE(state.is_object()) << state.dump();
  EXPECT_EQ(state["currentLocalFile"], picture.string());
  ASSERT_TRUE(state["previewDataUrl"].is_string()) << state.dump();
  EXPECT_TRUE(state["previewDataUrl"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(state["isLoading"], false);
  EXPECT_TRUE(env.archive().requests().empty()) << nlohmann::json(env.archive().requests()).dump();
}

}  // namespace
}  // namespace orbilux::app_test
