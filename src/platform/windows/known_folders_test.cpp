// The Windows known folders against the real shell (under Wine in the test run).
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform/folders.h"

namespace orbilux {
namespace {

// An unset variable gives the empty path, which no real folder is equivalent to, so a check
// against it fails instead of passing by accident.
std::filesystem::path env_path(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return v == nullptr ? std::filesystem::path() : std::filesystem::path(v);
}

// Compares the folders' file identity rather than their text, so case, a trailing separator or a
// short name do not matter; an error from either path, such as one that does not exist, counts as
// different.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

TEST(KnownFolders, LocalAndRoamingAppDataAreTheUsersFolders) {
  const auto local = local_app_data_dir();
  const auto roaming = roaming_app_data_dir();
  ASSERT_TRUE(local.has_value());
  ASSERT_TRUE(roaming.has_value());
  EXPECT_TRUE(local->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(*local));
  EXPECT_TRUE(std::filesystem::is_directory(*roaming));
  // Local and roaming must be two folders, so the program's local files never travel with the
  // roaming profile.
  EXPECT_FALSE(same_folder(*local, *roaming));
  // The environment the system gives every process names the same folders.
  EXPECT_TRUE(same_folder(*local, env_path(L"LOCALAPPDATA"))) << local->string();
  EXPECT_TRUE(same_folder(*roaming, env_path(L"APPDATA"))) << roaming->string();
}

TEST(KnownFolders, TempDirIsTheSystemTemporaryFolderWithoutTrailingSeparator) {
  const auto temp = temp_dir();
  EXPECT_TRUE(temp.is_absolute());
  // A filename here means no trailing separator is left; temp_dir strips the one GetTempPathW
  // adds.
  EXPECT_TRUE(temp.has_filename()) << temp.string();
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  EXPECT_TRUE(same_folder(temp, env_path(L"TEMP"))) << temp.string();
}

TEST(KnownFolders, PrivateTempFolderIsMadeInTheTemporaryFolder) {
  // The process id in the name keeps test runs that overlap from sharing the folder.
  const std::string name = "orbilux-private-" + std::to_string(GetCurrentProcessId());
  const auto folder = private_temp_folder(name);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(std::filesystem::is_directory(folder.value()));
  EXPECT_TRUE(same_folder(folder.value().parent_path(), temp_dir())) << folder.value().string();
  // Made already: the same folder again.
  const auto again = private_temp_folder(name);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), folder.value());
  std::filesystem::remove(folder.value());
}

}  // namespace
}  // namespace orbilux
