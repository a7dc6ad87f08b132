// Start-up of the real program: a fresh start rotates at once onto the X11
// root; a start with a picture shows its preview from the first state; a
// fatal start-up error ends it with 101 and its message; the window loads no
// OpenGL driver of GTK's.
#include <gtest/gtest.h>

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

// GTK's probe of the OpenGL drivers loads Mesa's GLX driver into the window's
// process; the program skips it, unless the user chose a GL mode, and its web
// processes inherit only the user's choice.
TEST(AppStartup, TheWindowSkipsGtksGlProbeUnlessTheUserChoseAGlMode) {
  struct Case {
    std::optional<std::string> user_choice;
    bool glx_driver_loaded;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{"legacy", true}}) {
    SCOPED_TRACE("GDK_GL=" + c.user_choice.value_or("(unset)"));
    AppEnvironment env;
    env.set_env("GDK_GL", c.user_choice);
    auto app = env.start_app();
    std::vector<pid_t> webkit_children;
    ASSERT_TRUE(eventually(
        [&] {
          webkit_children.clear();
          for (pid_t child : child_processes(app->pid())) {
            if (process_executable(child).filename().string().starts_with("WebKit")) {
              webkit_children.push_back(child);
            }
          }
          return webkit_children.size() >= 2;  // the network and the web process
        },
        60s))
        << app->stderr_text();

    const std::string maps = testing::read_file("/proc/" + std::to_string(app->pid()) + "/maps");
    ASSERT_NE(maps.find("libgtk-3.so"), std::string::npos);
    EXPECT_EQ(maps.find("libGLX_mesa.so") != std::string::npos, c.glx_driver_loaded);

    for (pid_t child : webkit_children) {
      const std::string environ = testing::read_file("/proc/" + std::to_string(child) + "/environ");
      const std::string expected = c.user_choice ? "GDK_GL=" + *c.user_choice : std::string();
      std::string inherited;
      for (std::size_t at = 0; at < environ.size();) {
        const std::size_t end = std::min(environ.find('\0', at), environ.size());
        if (environ.compare(at, 7, "GDK_GL=") == 0) inherited = environ.substr(at, end - at);
        at = end + 1;
      }
      EXPECT_EQ(inherited, expected) << process_executable(child);
    }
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
