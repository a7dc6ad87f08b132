// The Windows installer start's algorithm with a recording system table: the
// package kinds, what is written where, the parameters, ZIP extraction (archives
// made by the zip tool) and the texts of ShellExecuteW's failures.
#include "updater/windows_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "updater/minisign_tool.h"

namespace orbilux {
namespace {

using namespace std::string_literals;

// Builds a WindowsInstallApi from lambdas inside a fresh temporary folder per test; the lambdas
// record what install_windows_package asks of the system.
class WindowsInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testing::TempDir>();
    dir_ = folder_->path();
    std::filesystem::create_directories(dir_ / "src");
    // Hands out folders t1, t2, and so on under dir_, numbered by temp_dirs_, so a test can find
    // the latest install's folder. A non-empty temp_error_ makes it fail with that text instead.
    api_.make_temp_dir = [this]() -> Result<std::filesystem::path, std::string> {
      if (!temp_error_.empty()) return err(temp_error_);
      auto p = dir_ / ("t" + std::to_string(++temp_dirs_));
      std::filesystem::create_directory(p);
      return p;
    };
    // Only SYSTEMROOT is known, and only while system_root_ holds a value; resetting it shows the
    // path chosen when the variable is missing.
    api_.get_env = [this](const std::string& name) -> std::optional<std::string> {
      if (name == "SYSTEMROOT") return system_root_;
      return std::nullopt;
    };
    // Records each start and, if the started file exists at that moment, its bytes. The msiexec
    // path does not exist here, so an MSI start leaves started_bytes_ as it was. Returns result_,
    // which tests set to failure codes.
    api_.shell_execute = [this](const std::filesystem::path& file, const std::string& params) {
      calls_.push_back({file, params});
      if (std::filesystem::exists(file)) started_bytes_ = testing::read_file(file);
      return result_;
    };
    api_.system_message = [](int code) { return "system message " + std::to_string(code); };
    // Records the exit code instead of ending the test process.
    api_.exit_process = [this](int code) { exits_.push_back(code); };
  }
  void TearDown() override { folder_.reset(); }

  // An archive of the named files, in order, made by the zip tool.
  std::string make_zip(const std::vector<std::pair<std::string, std::string>>& files, bool store) {
    // -q silences the tool and -X leaves out extra file attributes. -0 stores while -9 deflates,
    // so one file list yields both entry methods the reader accepts.
    std::vector<std::string> args{"zip", "-q", "-X", store ? "-0" : "-9", (dir_ / "a.zip").string()};
    for (const auto& [name, content] : files) {
      std::filesystem::create_directories((dir_ / "src" / name).parent_path());
      testing::write_file(dir_ / "src" / name, content);
      args.push_back(name);
    }
    // The tool runs inside src so the entry names are the relative names given, not paths under
    // dir_; the old working folder is restored before any check can fail.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_ / "src");
    const int rc = testing::run_quietly(args);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(rc, 0) << "zip failed";
    std::string zip = testing::read_file(dir_ / "a.zip");
    std::filesystem::remove(dir_ / "a.zip");
    return zip;
  }

  // The folders made by make_temp_dir that are still there.
  std::vector<std::string> temp_dirs_left() const {
    // Checks every number handed out so far, so a folder removed after a failure is absent from
    // the list.
    std::vector<std::string> left;
    for (int i = 1; i <= temp_dirs_; ++i) {
      if (std::filesystem::exists(dir_ / ("t" + std::to_string(i)))) left.push_back("t" + std::to_string(i));
    }
    return left;
  }

  struct Call {
    std::filesystem::path file;
    std::string params;
  };
  std::unique_ptr<testing::TempDir> folder_;
  std::filesystem::path dir_;
  WindowsInstallApi api_;
  std::vector<Call> calls_;
  std::vector<int> exits_;
  std::string started_bytes_;
  std::string temp_error_;
  std::optional<std::string> system_root_ = "C:\\Windows";
  // 42 is above 32, which ShellExecuteW returns on success.
  std::intptr_t result_ = 42;
  int temp_dirs_ = 0;
};

TEST_F(WindowsInstallTest, ClassifiesByFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<WindowsPackageKind> kind;
  };
  // Besides one case per accepted signature, the cases show several refusals: a ZIP signature
  // after four other bytes counts for one signature but not for the other, a signature one byte
  // short is refused, and every refusal carries the same text.
  const Case cases[] = {
      {"PK\x03\x04rest"s, WindowsPackageKind::Zip},
      {"PK\x05\x06"s, WindowsPackageKind::Zip},
      {"PK\x07\x08"s, WindowsPackageKind::Zip},
      {"PK00PK\x03\x04"s, WindowsPackageKind::Zip},
      {"MZ"s, WindowsPackageKind::Nsis},
      {"MZ\x90\x00"s, WindowsPackageKind::Nsis},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1xx"s, WindowsPackageKind::Msi},
      {""s, std::nullopt},
      {"M"s, std::nullopt},
      {"PK\x01\x02"s, std::nullopt},
      {"PK00PK\x05\x06"s, std::nullopt},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, std::nullopt},
      {"!<arch>\ndebian-binary"s, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = classify_windows_package(c.bytes);
    if (c.kind) {
      ASSERT_TRUE(r.ok()) << c.bytes;
      EXPECT_EQ(*r, *c.kind) << c.bytes;
    } else {
      ASSERT_FALSE(r.ok()) << c.bytes;
      EXPECT_EQ(r.error(), "invalid updater binary format");
    }
  }
  // An unknown kind is refused before any folder is made or anything is started.
  EXPECT_FALSE(install_windows_package("ZZ", {}, api_).ok());
  EXPECT_EQ(temp_dirs_, 0);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WindowsInstallTest, StartsAnNsisInstallerWithTheUpdateParameters) {
  const std::string exe = "MZ\x90\x00 installer"s;
  // With no arguments the NSIS parameters end at /ARGS, and the process is then ended with code 0.
  ASSERT_TRUE(install_windows_package(exe, {}, api_).ok());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].file, dir_ / "t1" / "orbilux-update.exe");
  EXPECT_EQ(calls_[0].params, "/P /UPDATE /R /ARGS");
  EXPECT_EQ(started_bytes_, exe);
  EXPECT_EQ(exits_, std::vector<int>{0});
  // The started installer runs from its folder: it stays.
  EXPECT_EQ(testing::read_file(dir_ / "t1" / "orbilux-update.exe"), exe);

  calls_.clear();
  ASSERT_TRUE(
      install_windows_package(exe, {"--minimized", "two words", "say \"hi\"", "C:\\dir with space\\"}, api_)
          .ok());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].params,
            "/P /UPDATE /R /ARGS --minimized \"two words\" \"say \\\"hi\\\"\" \"C:\\dir with space\\\\\"");
}

TEST_F(WindowsInstallTest, StartsMsiexecForAnMsiPackage) {
  const std::string msi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package"s;
  ASSERT_TRUE(install_windows_package(msi, {"-x"}, api_).ok());
  ASSERT_EQ(calls_.size(), 1u);
  // msiexec comes from SYSTEMROOT's System32; the package path follows /i unquoted, and the
  // arguments go quoted into LAUNCHAPPARGS.
  EXPECT_EQ(calls_[0].file, std::filesystem::path("C:\\Windows") / "System32" / "msiexec.exe");
  const std::string path = (dir_ / "t1" / "orbilux-update.msi").string();
  EXPECT_EQ(calls_[0].params,
            "/i " + path + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"-x\"");
  EXPECT_EQ(testing::read_file(dir_ / "t1" / "orbilux-update.msi"), msi);

  system_root_.reset();
  calls_.clear();
  // Without SYSTEMROOT the bare msiexec.exe is started.
  ASSERT_TRUE(install_windows_package(msi, {}, api_).ok());
  EXPECT_EQ(calls_.at(0).file, std::filesystem::path("msiexec.exe"));
  // The last 16 characters are exactly LAUNCHAPPARGS="", so no arguments still give an empty
  // quoted value.
  EXPECT_EQ(calls_.at(0).params.substr(calls_[0].params.size() - 16), "LAUNCHAPPARGS=\"\"");
}

TEST_F(WindowsInstallTest, ExtractsZipArchivesAndStartsTheirFirstInstaller) {
  // 5000 repeated bytes make the deflated entry much smaller than the stored one, so the two runs
  // exercise different data.
  const std::string exe = "MZ setup " + std::string(5000, 'x');
  const std::string msi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 other"s;
  for (bool store : {true, false}) {
    calls_.clear();
    const std::string zip =
        make_zip({{"readme.txt", "read me"}, {"bin/Setup.EXE", exe}, {"other.msi", msi}}, store);
    auto r = install_windows_package(zip, {}, api_);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(calls_.size(), 1u);
    // Each run makes a new temp folder, so its folder is found from the latest number.
    const auto folder = dir_ / ("t" + std::to_string(temp_dirs_));
    // readme.txt comes first but is skipped. The first installer in archive order is started from
    // its subfolder, its upper-case extension matched, and the other entries are extracted beside
    // it.
    EXPECT_EQ(calls_[0].file, folder / "bin" / "Setup.EXE");
    EXPECT_EQ(calls_[0].params, "/P /UPDATE /R /ARGS");
    EXPECT_EQ(started_bytes_, exe);
    EXPECT_EQ(testing::read_file(folder / "readme.txt"), "read me");
    EXPECT_EQ(testing::read_file(folder / "other.msi"), msi);
  }
  // An MSI first in the archive goes to msiexec.
  calls_.clear();
  ASSERT_TRUE(install_windows_package(make_zip({{"a.msi", msi}, {"b.exe", exe}}, false), {}, api_).ok());
  EXPECT_EQ(calls_.at(0).file.filename(), "msiexec.exe");
}

TEST_F(WindowsInstallTest, RefusesArchivesWithoutInstallerOrWithUnsafeOrDamagedEntries) {
  calls_.clear();
  // setup.exe.txt ends in .txt, so no entry counts as an installer.
  auto none =
      install_windows_package(make_zip({{"readme.txt", "x"}, {"setup.exe.txt", "y"}}, true), {}, api_);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "binary for the current target not found in the archive");

  // The same name length, so the zip tool's archive stays consistent.
  std::string zip = make_zip({{"aa/evil.exe", "MZ evil"}}, true);
  // Each occurrence, in the local header and in the central directory, becomes ../evil.exe. With
  // the same length every offset and size stays valid, so only the path check can refuse it.
  for (std::size_t at; (at = zip.find("aa/evil.exe")) != std::string::npos;) zip.replace(at, 3, "../");
  auto unsafe = install_windows_package(zip, {}, api_);
  ASSERT_FALSE(unsafe.ok());
  EXPECT_EQ(unsafe.error(), "the archive entry ../evil.exe has an unsafe path");
  // Nothing was written above the temp folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "evil.exe"));

  const std::string good = make_zip({{"setup.exe", "MZ " + std::string(300, 'z')}}, false);
  std::string flipped = good;
  flipped[40] ^= 0x10;  // inside the compressed data
  // There are three damages: the last five bytes cut off, one bit flipped in the deflated data,
  // and a lone local header with no end record. Each error starts with the reader's invalid-Zip
  // prefix.
  for (const std::string& damaged :
       {good.substr(0, good.size() - 5), flipped, "PK\x03\x04"s + std::string(30, '\0')}) {
    auto r = install_windows_package(damaged, {}, api_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("invalid Zip archive: ", 0), 0u) << r.error();
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(exits_.empty());
  // There is one folder per install call here, two above and three in the loop, because the folder
  // is made before the archive is checked; every one is removed again after the failure.
  EXPECT_EQ(temp_dirs_, 5);
  EXPECT_EQ(temp_dirs_left(), std::vector<std::string>{});
}

TEST_F(WindowsInstallTest, ShellExecuteFailuresGiveTheirTextsAndEndNothing) {
  struct Case {
    std::intptr_t result;
    const char* text;
  };
  // 0 and codes 26 to 32 have fixed texts, with 27 and 31 sharing one and 28 to 30 another. 2, 3,
  // 5, 8 and 11 take the system's message for that code. Any other code, including 1, 4 and -1, is
  // reported as a raw number.
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {2, "system message 2"},
      {3, "system message 3"},
      {5, "system message 5"},
      {8, "system message 8"},
      {11, "system message 11"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
      {-1, "ShellExecuteW failed with code -1"},
  };
  for (const auto& c : cases) {
    result_ = c.result;
    // Each code is tried with an NSIS start and an MSI start, so both paths map failures alike.
    for (const std::string& package : {"MZ"s, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s}) {
      calls_.clear();
      started_bytes_.clear();
      auto r = install_windows_package(package, {}, api_);
      ASSERT_FALSE(r.ok()) << c.result;
      EXPECT_EQ(r.error(), c.text);
      // The installer was written (the failed NSIS start saw it; msiexec is not
      // here) and went with its folder.
      ASSERT_EQ(calls_.size(), 1u);
      // Only the NSIS start sees its file's bytes, because for MSI the started file is msiexec.
      EXPECT_EQ(started_bytes_, package == "MZ" ? package : "");
      // The temp folder is removed after each failed start.
      EXPECT_EQ(temp_dirs_left(), std::vector<std::string>{}) << c.result;
    }
  }
  EXPECT_TRUE(exits_.empty());
  // A failure to make the temp folder is returned with its text unchanged.
  temp_error_ = "Access is denied. (os error 5)";
  auto r = install_windows_package("MZ", {}, api_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), temp_error_);
}

}  // namespace
}  // namespace orbilux
