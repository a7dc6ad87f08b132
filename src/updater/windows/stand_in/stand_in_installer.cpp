// A stand-in for an update's installer in the Windows tests: it writes the
// command line it was started with to the file named by
// ORBILUX_STAND_IN_RECORD (through a temporary file and a rename, so a reader
// never sees half of it) and ends.
#include <windows.h>

#include <string>

#include "platform/windows/win_handles.h"

int wmain() {
  wchar_t record[MAX_PATH + 1];
  const DWORD n = GetEnvironmentVariableW(L"ORBILUX_STAND_IN_RECORD", record, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return 2;
  const std::wstring final_path = record;
  const std::wstring temp_path = final_path + L".part";
  const wchar_t* line = GetCommandLineW();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), bytes, nullptr, nullptr);
  {
    const orbilux::HandlePtr f(CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (f.get() == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(f.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }  // closed before the rename
  return MoveFileExW(temp_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
