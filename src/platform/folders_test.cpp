/*
 * Tests the known-folder functions by setting environment variables and comparing the paths they
 * return. Each test sets HOME, the XDG variables or TMPDIR through EnvGuard, which puts the
 * earlier values back when it goes out of scope. The private temporary folder test makes a sticky
 * shared folder inside a test TempDir. For each case it prepares one state of the target folder,
 * then checks either the owner and mode of the folder used or the exact refusal text.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "test_files.h"

namespace orbilux {
namespace {

// Sets (or unsets) environment variables for one test and restores them.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    // getenv's text is copied into the saved std::string before setenv or unsetenv runs, since
    // either may invalidate the pointer.
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    // Restoring in reverse order means a name set twice in one guard ends with the value it had
    // before the first set.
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

// The home the password database gives this user, as text; none without one.
std::optional<std::string> password_home() {
  const passwd* entry = ::getpwuid(::getuid());
  // Only an absolute home is returned, the same rule the cases expect for HOME itself.
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return std::nullopt;
  return std::string(entry->pw_dir);
}

std::optional<std::string> under_password_home(const char* relative) {
  auto home = password_home();
  if (!home) return std::nullopt;
  // For example, home "/home/u" and ".config" give "/home/u/.config".
  return (std::filesystem::path(*home) / relative).string();
}

TEST(KnownFolders, XdgRules) {
  // Without a database home, the fallback rows would expect nullopt and check nothing useful.
  ASSERT_TRUE(password_home()) << "the test needs a user with a home in the password database";
  struct Case {
    const char* home;
    const char* xdg_data;
    const char* xdg_config;
    std::optional<std::string> local;
    std::optional<std::string> roaming;
  };
  // Each row is HOME, XDG_DATA_HOME and XDG_CONFIG_HOME (nullptr unsets the variable), then the
  // expected local and roaming paths. Empty or relative XDG values fall back to folders under the
  // home.
  const Case cases[] = {
      {"/home/u", "/data", "/conf", "/data", "/conf"},
      {"/home/u", nullptr, nullptr, "/home/u/.local/share", "/home/u/.config"},
      {"/home/u", "", "", "/home/u/.local/share", "/home/u/.config"},
      {"/home/u", "relative/data", "relative/conf", "/home/u/.local/share", "/home/u/.config"},
      // Without HOME, the home is the password database's, as GLib has it.
      {nullptr, "/data", nullptr, "/data", under_password_home(".config")},
      {nullptr, nullptr, nullptr, under_password_home(".local/share"), under_password_home(".config")},
      {"", nullptr, nullptr, under_password_home(".local/share"), under_password_home(".config")},
      {"not/absolute", nullptr, nullptr, under_password_home(".local/share"), under_password_home(".config")},
  };
  for (const auto& c : cases) {
    // A fresh guard for each case restores the environment before the next case runs.
    EnvGuard env;
    env.set("HOME", c.home);
    env.set("XDG_DATA_HOME", c.xdg_data);
    env.set("XDG_CONFIG_HOME", c.xdg_config);
    auto local = local_app_data_dir();
    auto roaming = roaming_app_data_dir();
    // Comparing as optional strings checks that a path is absent as well as what its text is.
    EXPECT_EQ(local ? std::optional<std::string>(local->string()) : std::nullopt, c.local);
    EXPECT_EQ(roaming ? std::optional<std::string>(roaming->string()) : std::nullopt, c.roaming);
  }
}

TEST(KnownFolders, TempDirFollowsTmpdir) {
  EnvGuard env;
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(temp_dir(), std::filesystem::path("/var/tmp"));
  env.set("TMPDIR", nullptr);
  // With TMPDIR unset, the only requirement is that some non-empty folder comes back.
  EXPECT_FALSE(temp_dir().empty());
}

// The folder in the shared temporary folder that stands in for the user's
// folders: anyone may have made it first.
TEST(KnownFolders, PrivateTempFolderIsTheUsersAloneOrRefused) {
  namespace fs = std::filesystem;
  testing::TempDir tmp;
  const fs::path shared = tmp.path() / "tmp";
  // Mode 01777 is then applied, making the folder world-writable with the sticky bit, as a shared
  // temporary folder is.
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  EnvGuard env;
  env.set("TMPDIR", shared.c_str());
  const fs::path folder = shared / "Orbilux";
  const fs::path elsewhere = tmp.path() / "elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);

  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::optional<std::string> refusal;  // none: the folder is used
  };
  const uid_t other_user = ::geteuid() == 0 ? 65534 : 0;
  const Case cases[] = {
      {"missing: made", [] {}, std::nullopt},
      {"the user's own, private", [&] { ::mkdir(folder.c_str(), 0700); }, std::nullopt},
      {"the user's own, readable by all", [&] { ::mkdir(folder.c_str(), 0755); }, std::nullopt},
      {"writable by all",
       [&] {
         ::mkdir(folder.c_str(), 0700);
         ::chmod(folder.c_str(), 0777);
       },
       "may be written by other users"},
      {"writable by the group",
       [&] {
         ::mkdir(folder.c_str(), 0700);
         ::chmod(folder.c_str(), 0770);
       },
       "may be written by other users"},
      {"a link to a folder of the user's", [&] { fs::create_directory_symlink(elsewhere, folder); },
       "is a link"},
      {"a dangling link", [&] { fs::create_directory_symlink(tmp.path() / "none", folder); }, "is a link"},
      {"a file", [&] { testing::write_file(folder, "x"); }, "is not a folder"},
      {"another user's",
       [&] {
         ::mkdir(folder.c_str(), 0700);
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(folder.c_str(), other_user, other_user), 0);
         }
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root, the refusal is checked on /usr with TMPDIR set to "/". This relies on /usr
    // existing and belonging to another user.
    if (std::string(c.what) == "another user's" && ::geteuid() != 0) {
      // Only root can give a folder away; the test user's own folders will do.
      env.set("TMPDIR", "/");
      auto refused = private_temp_folder("usr");
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error(), "the folder /usr belongs to another user");
      env.set("TMPDIR", shared.c_str());
      continue;
    }
    std::error_code ec;
    // The error_code overload is used so that a missing folder is not an error; every case starts
    // with no folder.
    fs::remove_all(folder, ec);
    c.prepare();
    auto got = private_temp_folder("Orbilux");
    if (!c.refusal) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got.value(), folder);
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, ::geteuid());
      // The mask 022 checks that neither the group nor others may write to the folder.
      EXPECT_EQ(st.st_mode & 022, 0u);
    } else {
      ASSERT_FALSE(got.ok());
      // Refusals read "the folder <path> <reason>".
      EXPECT_EQ(got.error(), "the folder " + folder.string() + " " + *c.refusal);
    }
  }

  // A temporary folder that others may change (not sticky): our folder in it
  // could be swapped for theirs after the checks.
  fs::remove_all(folder);
  ::chmod(shared.c_str(), 0777);
  // With mode 0777 and no sticky bit, the call must refuse.
  auto unsafe = private_temp_folder("Orbilux");
  ASSERT_FALSE(unsafe.ok());
  EXPECT_EQ(unsafe.error(), "the folder " + folder.string() + " would be in " + shared.string() +
                                ", which others may change");
  // The refusal must leave nothing created.
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace orbilux
