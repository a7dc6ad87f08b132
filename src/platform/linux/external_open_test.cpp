// open_link and reveal_file against real services: GIO's handler
// lookup over a test desktop entry whose program records what it receives, and
// a private D-Bus daemon with a stand-in org.freedesktop.FileManager1. Each test
// process (CTest runs one test per process) has its own folders and bus.
#include "platform/external_open.h"

#include "platform/linux/desktop_test_support.h"
#include "platform/linux/glib_handles.h"
#include "test_files.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orbilux {
namespace {

namespace fs = std::filesystem;

// XDG folders in a temporary folder with one desktop entry, the default for
// https links and folders, whose program appends each argument it gets to a
// file; and a dbus-daemon of our own that offers no activatable services.
class DesktopSession : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<testing::TempDir>();
    root = dir_->path();
    fs::create_directories(root / "sysdata");
    fs::create_directories(root / "sysconfig");
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // Only our folders: a real browser installed here must never start.
    ::setenv("XDG_DATA_DIRS", (root / "sysdata").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "sysconfig").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");

    desktop_test::install_recording_handler(root / "data", root / "config", root / "opened.txt",
                                            {"x-scheme-handler/https", "inode/directory"});

    testing::write_file(
        root / "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:dir=" +
            root.string() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    g_autoptr(GError) error = nullptr;
    const std::string config_arg = "--config-file=" + (root / "bus.conf").string();
    bus_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", config_arg.c_str(),
                                "--nofork", "--print-address=1", nullptr));
    if (bus_ == nullptr) throw std::runtime_error(std::string("dbus-daemon: ") + error->message);
    g_autoptr(GDataInputStream) out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_.get()));
    g_autofree char* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
    if (line == nullptr) throw std::runtime_error("dbus-daemon gave no address");
    bus_address = line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
  }

  void TearDown() override {
    if (bus_ != nullptr) {
      g_subprocess_force_exit(bus_.get());
      g_subprocess_wait(bus_.get(), nullptr, nullptr);
      bus_.reset();
    }
    dir_.reset();
  }

  // The arguments the recorder has received, waiting (up to a minute) until
  // there are at least `n`: the program runs on its own, unawaited.
  static std::vector<std::string> opened(std::size_t n) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      lines.clear();
      std::string text = testing::read_file(root / "opened.txt");
      std::size_t start = 0;
      for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
      }
      if (lines.size() >= n || std::chrono::steady_clock::now() > deadline) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static inline fs::path root;
  static inline std::unique_ptr<testing::TempDir> dir_;
  static inline std::string bus_address;

 private:
  GObjectPtr<GSubprocess> bus_;
};

const auto* const SESSION = ::testing::AddGlobalTestEnvironment(new DesktopSession);

TEST(OpenWithShell, HandsTheLinkUnchangedToTheDefaultHandlerWithoutAShell) {
  const fs::path canary = DesktopSession::root / "canary";
  const std::vector<std::string> links = {
      "https://esahubble.org/images/heic0506a/",
      "https://x.test/a&touch${IFS}" + canary.string() + ";touch " + canary.string() + "|`touch " +
          canary.string() + "`$(touch " + canary.string() + ")",
  };
  for (const std::string& link : links) open_link(link);
  EXPECT_EQ(DesktopSession::opened(links.size()), links);
  EXPECT_FALSE(fs::exists(canary));
}

TEST(RevealInExplorer, AsksTheFileManagerToShowTheFile) {
  desktop_test::StandInFileManager manager(DesktopSession::bus_address);
  const std::string root = DesktopSession::root.string();  // letters, digits, '/', '-' only
  // Neither file exists: existence is not checked.
  reveal_file(DesktopSession::root / "My Pictures" / "\xc3\xa9t\xc3\xa9 #1.jpg");
  reveal_file(DesktopSession::root / "raw\xff%.jpg");
  auto calls = manager.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "ShowItems");
  EXPECT_EQ(calls[0].uris,
            std::vector<std::string>{"file://" + root + "/My%20Pictures/%C3%A9t%C3%A9%20%231.jpg"});
  EXPECT_EQ(calls[0].startup_id, "");
  EXPECT_EQ(calls[1].uris, std::vector<std::string>{"file://" + root + "/raw%FF%25.jpg"});
}

TEST(RevealInExplorer, OpensTheFolderWhereNoFileManagerShowsFiles) {
  const fs::path folder = DesktopSession::root / "Wall papers";
  fs::create_directories(folder);
  reveal_file(folder / "current.jpg");
  // GIO hands a local folder to a %u program as its path.
  EXPECT_EQ(DesktopSession::opened(1), std::vector<std::string>{folder.string()});
}

// The openers the program hands its commands are these two: a link and a
// file given to them reach the desktop unchanged.
TEST(SystemOpeners, TheLinkAndTheFileReachTheDesktop) {
  desktop_test::StandInFileManager manager(DesktopSession::bus_address);
  const ExternalOpeners openers = system_openers();
  const std::string link = "https://esahubble.org/images/heic0506a/";
  openers.open_link(link);
  openers.reveal_file(DesktopSession::root / "cache" / "heic0506a.jpg");
  EXPECT_EQ(DesktopSession::opened(1), std::vector<std::string>{link});
  auto calls = manager.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uris,
            std::vector<std::string>{"file://" + DesktopSession::root.string() + "/cache/heic0506a.jpg"});
}

}  // namespace
}  // namespace orbilux
