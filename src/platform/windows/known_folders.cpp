// The Windows known folders: the shell's folder registry and the system temporary folder.
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <system_error>

#include "platform/folders.h"
#include "platform/windows/win_handles.h"
#include "util/path_text.h"

namespace orbilux {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  // No creation flag: a folder that cannot be found is reported, not made.
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  const CoTaskMemPtr<wchar_t> owned(path);  // also owed when the call failed
  if (SUCCEEDED(hr) && path != nullptr && *path != L'\0') return std::filesystem::path(path);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) {
    length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(buffer) / L"Temp";
  }
  std::filesystem::path path(std::wstring(buffer, length));
  // GetTempPathW ends the folder with a separator; the other folders have none.
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

Result<std::filesystem::path, std::string> private_temp_folder(const std::string& name) {
  // The temporary folder is the user's own, inside the profile.
  const std::filesystem::path folder = temp_dir() / path_from_utf8(name);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err("the folder " + path_display_text(folder) + " cannot be made: " + ec.message());
  return folder;
}

}  // namespace orbilux
