// Start-up of the real program: a fresh start rotates at once onto the X11
// root; a fatal start-up error ends it with 101 and its message.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app_harness.h"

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
  ASSERT_TRUE(shown) << app->stderr_text() << "\narchive requests: " << nlohmann::json(env.archive().requests()).dump();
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

}  // namespace
}  // namespace orbilux::app_test
