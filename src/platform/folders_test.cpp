#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orbilux {
namespace {

// Sets (or unsets) environment variables for one test and restores them.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(KnownFolders, XdgRules) {
  struct Case {
    const char* home;
    const char* xdg_data;
    const char* xdg_config;
    std::optional<std::string> local;
    std::optional<std::string> roaming;
  };
  const Case cases[] = {
      {"/home/u", "/data", "/conf", "/data", "/conf"},
      {"/home/u", nullptr, nullptr, "/home/u/.local/share", "/home/u/.config"},
      {"/home/u", "", "", "/home/u/.local/share", "/home/u/.config"},
      {"/home/u", "relative/data", "relative/conf", "/home/u/.local/share", "/home/u/.config"},
      {nullptr, "/data", nullptr, "/data", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
      {"not/absolute", nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("HOME", c.home);
    env.set("XDG_DATA_HOME", c.xdg_data);
    env.set("XDG_CONFIG_HOME", c.xdg_config);
    auto local = local_app_data_dir();
    auto roaming = roaming_app_data_dir();
    EXPECT_EQ(local ? std::optional<std::string>(local->string()) : std::nullopt, c.local);
    EXPECT_EQ(roaming ? std::optional<std::string>(roaming->string()) : std::nullopt, c.roaming);
  }
}

TEST(KnownFolders, TempDirFollowsTmpdir) {
  EnvGuard env;
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(temp_dir(), std::filesystem::path("/var/tmp"));
  env.set("TMPDIR", nullptr);
  EXPECT_FALSE(temp_dir().empty());
}

}  // namespace
}  // namespace orbilux
