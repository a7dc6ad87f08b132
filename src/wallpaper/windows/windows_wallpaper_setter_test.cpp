// The Windows setter against Windows itself (under Wine in the test run).
#include "wallpaper/windows_wallpaper_setter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "wallpaper/windows/windows_api.h"

namespace orbilux {
namespace {

std::filesystem::path make_temp_dir() {
  wchar_t name[MAX_PATH];
  GetTempPathW(MAX_PATH, name);
  auto dir = std::filesystem::path(name) / (L"orbilux-wp-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(WindowsWallpaperSetterOnWindows, SetsTheWallpaperThroughServiceOrFallback) {
  const auto dir = make_temp_dir();
  const auto file = dir / L"nebula-\u00E9.bmp";
  std::ofstream(file, std::ios::binary) << "BM";
  auto setter = make_platform_wallpaper_setter();
  auto result = setter->set_wallpaper(file, DisplayScope::MainDisplay);
  ASSERT_TRUE(result.ok()) << result.error().display_text();

  // Either way the user's desktop settings now name the file.
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ, nullptr,
                         value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), file.wstring());
  std::filesystem::remove_all(dir);
}

TEST(WindowsWallpaperSetterOnWindows, MissingFileIsNotFound) {
  auto result = make_platform_wallpaper_setter()->set_wallpaper(make_temp_dir() / L"missing.jpg",
                                                                DisplayScope::AllDisplays);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, WallpaperError::Kind::NotFound);
}

// The message texts differ between Windows versions and Wine: only their form is checked.
TEST(WindowsWallpaperSetterOnWindows, ErrorTextsComeFromTheSystemMessageTables) {
  const auto& api = *windows_api();
  const std::string file_not_found = win32_error_text(api, ERROR_FILE_NOT_FOUND);
  ASSERT_GT(file_not_found.size(), std::string(" (0x80070002)").size());
  EXPECT_EQ(file_not_found.substr(file_not_found.size() - 13), " (0x80070002)");
  EXPECT_NE(file_not_found[file_not_found.size() - 14], ' ');

  // An NTSTATUS carried as an HRESULT is looked up in ntdll's table (which Wine
  // leaves empty): either its message with the code, or the bare code.
  const std::string nt = win32_error_text(api, 0xD0000005);
  const std::string suffix = " (0xD0000005)";
  EXPECT_TRUE(nt == "0xD0000005" || (nt.size() > suffix.size() && nt.ends_with(suffix))) << nt;

  // A code the system has no message for gives the bare number.
  EXPECT_EQ(win32_error_text(api, 0xFFFE), "0x8007FFFE");
}

}  // namespace
}  // namespace orbilux
