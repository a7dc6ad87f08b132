// The Windows installer start against the real system (under Wine in the test
// run): a stand-in installer, plain and inside a ZIP archive, is written,
// started with ShellExecuteW and records the parameters it received.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "updater/windows/windows_install_api.h"

namespace orbilux {
namespace {

std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for the stand-in's record: ShellExecuteW returns once the process has
// started, not when it has finished.
std::string wait_for_record(const std::filesystem::path& record) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return read_all(record);
}

class WindowsInstallApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::filesystem::temp_directory_path() /
              ("orbilux-stand-in-" + std::to_string(GetCurrentProcessId()) + ".txt");
    std::filesystem::remove(record_);
    SetEnvironmentVariableW(L"ORBILUX_STAND_IN_RECORD", record_.c_str());
    api_ = windows_install_api();
    api_.exit_process = [this](int code) { exits_.push_back(code); };
    const auto real_make = api_.make_temp_dir;
    api_.make_temp_dir = [this, real_make]() {
      auto dir = real_make();
      if (dir) made_.push_back(*dir);
      return dir;
    };
  }
  void TearDown() override {
    for (const auto& d : made_) {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
    std::filesystem::remove(record_);
  }

  std::filesystem::path record_;
  WindowsInstallApi api_;
  std::vector<int> exits_;
  std::vector<std::filesystem::path> made_;
};

TEST_F(WindowsInstallApiTest, StartsTheInstallerWithTheUpdateParameters) {
  const std::string exe = read_all(own_folder() / "orbilux_stand_in_installer.exe");
  ASSERT_EQ(exe.substr(0, 2), "MZ");
  auto r = install_windows_package(exe, {"--flag", "two words"}, api_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(exits_, std::vector<int>{0});
  const std::string line = wait_for_record(record_);
  EXPECT_NE(line.find("orbilux-update.exe"), std::string::npos) << line;
  const std::string params = " /P /UPDATE /R /ARGS --flag \"two words\"";
  ASSERT_GE(line.size(), params.size()) << line;
  EXPECT_EQ(line.substr(line.size() - params.size()), params) << line;
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_EQ(read_all(made_[0] / "orbilux-update.exe"), exe);
}

TEST_F(WindowsInstallApiTest, ExtractsTheInstallerFromADeflatedZip) {
  const std::string zip = read_all(own_folder() / "orbilux_stand_in_installer.zip");
  ASSERT_EQ(zip.substr(0, 2), "PK");
  auto r = install_windows_package(zip, {}, api_);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string line = wait_for_record(record_);
  EXPECT_NE(line.find("orbilux_stand_in_installer.exe"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 20), " /P /UPDATE /R /ARGS") << line;
}

// Starts that the system refuses: an "installer" that is no program, and an
// MSI package while SYSTEMROOT names a folder without msiexec. The call fails
// with a text (Wine's differ from Windows', so only its presence is checked),
// nothing ends, and the folder with the written installer is gone.
TEST_F(WindowsInstallApiTest, AFailedStartLeavesNoFolderBehind) {
  const std::wstring missing_root =
      (std::filesystem::temp_directory_path() / L"orbilux-no-such-root").wstring();
  struct Case {
    const char* name;
    std::string package;
    const wchar_t* system_root;
  };
  const Case cases[] = {
      {"not a program", "MZ" + std::string(4096, '\x7f'), nullptr},
      {"no msiexec", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\0'),
       missing_root.c_str()},
  };
  for (const Case& c : cases) {
    wchar_t saved_root[MAX_PATH + 1];
    const DWORD saved = GetEnvironmentVariableW(L"SYSTEMROOT", saved_root, MAX_PATH + 1);
    if (c.system_root != nullptr) SetEnvironmentVariableW(L"SYSTEMROOT", c.system_root);
    const std::size_t made_before = made_.size();
    auto r = install_windows_package(c.package, {}, api_);
    if (c.system_root != nullptr) SetEnvironmentVariableW(L"SYSTEMROOT", saved > 0 ? saved_root : nullptr);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_FALSE(r.error().empty()) << c.name;
    EXPECT_TRUE(exits_.empty()) << c.name;
    ASSERT_EQ(made_.size(), made_before + 1) << c.name;
    EXPECT_FALSE(std::filesystem::exists(made_.back())) << c.name << ": " << made_.back().string();
  }
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(WindowsInstallApiTest, SystemCallsBehaveAsTheAlgorithmExpects) {
  auto a = api_.make_temp_dir();
  auto b = api_.make_temp_dir();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(std::filesystem::is_empty(*a));
  // A file that does not exist: ShellExecuteW's "file not found", with the system's text.
  const std::intptr_t result = api_.shell_execute(*a / "missing.exe", "");
  EXPECT_LE(result, 32);
  EXPECT_FALSE(shell_execute_error_text(result, api_.system_message).empty());
  EXPECT_TRUE(api_.get_env("SYSTEMROOT").has_value());
  EXPECT_FALSE(api_.get_env("ORBILUX_SURELY_NOT_SET").has_value());
}

}  // namespace
}  // namespace orbilux
