// Starting again after a self-update. The program runs from a copy in a folder
// of the test's own; its file is replaced as the package manager does it (the
// new file written beside it, then renamed over it) and the page asks for a
// restart: the successor is the new file, a process of its own that answers
// on its tray's menu. A successor that cannot start, or ends at once, leaves
// the program running and saying why.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app_harness.h"
#include "sni_watcher.h"
#include "test_content.h"
#include "updater/minisign_tool.h"

namespace orbilux::app_test {
namespace {

using testing::SniItemClient;
using testing::SniWatcher;

namespace fs = std::filesystem;

// Whether `pid` runs (a zombie has ended).
bool alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The process that owns a unique name on the session bus; -1 when unknown.
pid_t bus_name_pid(const std::string& name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return -1;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return -1;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// Puts `content` at `target` as the package manager does: a new file beside
// it, renamed over it, so the running program's file is unlinked, not changed.
void replace_by_rename(const fs::path& target, const std::string& content, fs::perms perms) {
  const fs::path fresh = target.string() + ".dpkg-new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good());
  }
  fs::permissions(fresh, perms);
  ASSERT_EQ(std::rename(fresh.c_str(), target.c_str()), 0) << std::strerror(errno);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr fs::perms PROGRAM_PERMS = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program to be replaced is the driver's child; its successor is
    // orphaned when it ends and comes to this process, which can then find,
    // end and reap it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    env_.serve_solid_image("heic2301a", Rgb{90, 30, 160});
    fs::create_directories(env_.dir() / "bin");
    program_ = env_.dir() / "bin" / "orbilux";
    fs::copy_file(app_binary(), program_);
    fs::permissions(program_, PROGRAM_PERMS);
  }

  void TearDown() override {
    driver_.reset();
    // An adopted process stays this process's child until reaped here, so its
    // id cannot have passed to another process when it is signalled.
    for (pid_t pid : adopted_) {
      kill(pid, SIGTERM);
      if (!eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10s)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    // The web processes orphaned with them end with them; reap what has ended.
    eventually(
        [] {
          while (waitpid(-1, nullptr, WNOHANG) > 0) {
          }
          return false;
        },
        1s);
  }

  void start() {
    driver_ = std::make_unique<WebDriver>(env_, program_);
    ASSERT_EQ(driver_->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
    std::optional<pid_t> pid = driver_->app_pid();
    ASSERT_TRUE(pid.has_value());
    pid_ = *pid;
  }

  // The page asks the shell to start the program again, once this script has
  // returned: the process may end before the driver hears from it again.
  void ask_for_restart() {
    driver_->execute("setTimeout(() => window.orbilux.invoke('process:restart', {}), 100); return true;");
  }

  // Processes this test adopted that run the program's file.
  std::vector<pid_t> adopted_programs() {
    std::vector<pid_t> out;
    for (pid_t child : child_processes(getpid())) {
      if (process_executable(child) == program_) out.push_back(child);
    }
    return out;
  }

  AppEnvironment env_;
  SniWatcher watcher_;
  fs::path program_;
  std::unique_ptr<WebDriver> driver_;
  pid_t pid_ = -1;
  std::vector<pid_t> adopted_;
};

TEST_F(RestartTest, AfterTheFileIsReplacedTheNewProgramStartsInItsPlace) {
  start();
  const ino_t old_inode = inode_of("/proc/" + std::to_string(pid_) + "/exe");
  replace_by_rename(program_, file_bytes(app_binary()), PROGRAM_PERMS);
  const ino_t new_inode = inode_of(program_);
  ASSERT_NE(old_inode, new_inode);
  // What used to break the restart: the running program's link now names the
  // unlinked file.
  EXPECT_EQ(process_executable(pid_).string(), program_.string() + " (deleted)");

  ask_for_restart();
  ASSERT_TRUE(eventually([&] { return !alive(pid_); }, 30s)) << driver_->stderr_text();
  ASSERT_TRUE(eventually([&] { return !(adopted_ = adopted_programs()).empty(); }, 30s))
      << driver_->stderr_text();
  ASSERT_EQ(adopted_.size(), 1u);
  const pid_t successor = adopted_[0];
  EXPECT_NE(successor, pid_);
  EXPECT_EQ(process_executable(successor), program_);
  EXPECT_EQ(inode_of("/proc/" + std::to_string(successor) + "/exe"), new_inode);

  // The successor answers: its own tray item, registered from its own
  // connection, serves the menu.
  std::optional<SniWatcher::Item> item;
  ASSERT_TRUE(eventually(
      [&] {
        for (const SniWatcher::Item& i : watcher_.items()) {
          if (bus_name_pid(i.bus_name) == successor) item = i;
        }
        return item.has_value();
      },
      60s))
      << driver_->stderr_text();
  SniItemClient client(*item);
  std::optional<testing::MenuNode> root = client.layout();
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->children.size(), 8u);
  EXPECT_TRUE(alive(successor));
}

struct BrokenSuccessor {
  const char* name;
  // Changes the program's file after the program has started.
  void (*spoil)(const fs::path& program);
  const char* reason;  // the reason standard error gives
};

TEST_F(RestartTest, ASuccessorThatCannotStartLeavesTheProgramRunningAndSayingWhy) {
  const std::vector<BrokenSuccessor> cases = {
      {"the file is gone", [](const fs::path& p) { fs::remove(p); }, "No such file or directory"},
      {"the new file is not executable",
       [](const fs::path& p) {
         replace_by_rename(p, file_bytes(app_binary()), fs::perms::owner_read | fs::perms::owner_write);
       },
       "Permission denied"},
      {"the new file is no program",
       [](const fs::path& p) { replace_by_rename(p, "echo this is no program\n", PROGRAM_PERMS); },
       "Exec format error"},
      {"the new program ends at once",
       [](const fs::path& p) { replace_by_rename(p, "#!/bin/sh\nexit 3\n", PROGRAM_PERMS); },
       "the new program ended at once with exit code 3"},
  };
  for (const BrokenSuccessor& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(program_);
    fs::copy_file(app_binary(), program_);
    fs::permissions(program_, PROGRAM_PERMS);
    start();
    c.spoil(program_);

    ask_for_restart();
    const std::string said =
        "Orbilux could not start again from " + program_.string() + ": " + c.reason + "; it keeps running\n";
    EXPECT_TRUE(eventually([&] { return driver_->stderr_text().find(said) != std::string::npos; }, 30s))
        << driver_->stderr_text();
    // Still the same process, and its page still gets answers.
    EXPECT_TRUE(alive(pid_));
    nlohmann::json state = driver_->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      window.orbilux.invoke("get_state", {}).then((s) => done(s), (e) => done(String(e)));
    )JS");
    EXPECT_TRUE(state.is_object() && state.contains("settings")) << state.dump();
    EXPECT_TRUE(adopted_programs().empty());
    // The driver finds the program by its file, which is gone: end it here.
    kill(pid_, SIGTERM);
    driver_.reset();
  }
}

// A successful update install hands over to the new program: until the old
// one has ended, its page shows no failure and offers nothing to click (a click
// there would start the install again).
TEST_F(RestartTest, AfterAnInstallThePageWaitsQuietlyForTheNewProgram) {
  testing::MinisignTool signer(env_.dir(), "test-release");
  std::string package = "!<arch>\ndebian-binary   ";
  package.resize(100000, 'p');
  const nlohmann::json offer = {{"version", "2.0.0"},
                                {"notes", "Faster rotations"},
                                {"url", "https://" + update_host() + "/pkg.deb"},
                                {"signature", signer.sign(package, "version:2.0.0")}};
  env_.archive().set(testing::update_check_path(),
                     testing::ArchiveResponse::ok(offer.dump(), "application/json"));
  env_.archive().set("/pkg.deb", testing::ArchiveResponse::ok(package, "application/octet-stream"));
  const fs::path prompt = env_.dir() / "pkexec-stand-in";
  {
    std::ofstream out(prompt);
    out << "#!/bin/sh\nexit 0\n";
  }
  fs::permissions(prompt, fs::perms::owner_all);
  fs::create_directories(env_.dir() / "tmp");
  env_.set_env("TMPDIR", (env_.dir() / "tmp").string());
  env_.set_env("ORBILUX_TEST_BUNDLE_TYPE", "deb");
  env_.set_env("ORBILUX_TEST_UPDATER_PUBLIC_KEY", signer.pubkey_base64());
  env_.set_env("ORBILUX_TEST_PRIVILEGE_PROGRAM", prompt.string());

  start();
  ASSERT_EQ(driver_->wait_for("!document.getElementById('updateBanner').hidden", 30s), true);
  driver_->execute("document.getElementById('installUpdateBtn').click();");

  // The page as it is every moment until the program has ended.
  std::vector<nlohmann::json> seen;
  while (alive(pid_)) {
    try {
      seen.push_back(driver_->execute(R"JS(
        const button = document.getElementById('installUpdateBtn');
        return {sub: document.getElementById('updateSub').textContent, button: button.textContent,
                disabled: button.disabled};
      )JS"));
    } catch (const std::exception&) {
      break;  // the program has gone
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(eventually([&] { return !alive(pid_); }, 30s)) << driver_->stderr_text();
  ASSERT_FALSE(seen.empty());
  for (const nlohmann::json& page : seen) {
    EXPECT_EQ(page["sub"], "Verifying signature and installing update\u2026") << page.dump();
    EXPECT_EQ(page["disabled"], true) << page.dump();
  }

  // The new program takes over.
  ASSERT_TRUE(eventually([&] { return !(adopted_ = adopted_programs()).empty(); }, 30s))
      << driver_->stderr_text();
  ASSERT_EQ(adopted_.size(), 1u);
  const pid_t successor = adopted_[0];
  EXPECT_TRUE(eventually(
      [&] {
        for (const SniWatcher::Item& i : watcher_.items()) {
          if (bus_name_pid(i.bus_name) == successor) return true;
        }
        return false;
      },
      60s))
      << driver_->stderr_text();
}

}  // namespace
}  // namespace orbilux::app_test
