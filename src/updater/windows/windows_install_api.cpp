/*
 * Binds the WindowsInstallApi table to the real Windows calls and wraps install_windows_package as
 * the Windows PackageInstaller. Text crosses between the algorithm's UTF-8 and the system's UTF-16
 * through to_wide and to_utf8. make_temp_dir gives each install a randomly named folder under the
 * user's temporary path, and system_message turns error codes into text that keeps the code.
 */
#include "updater/windows/windows_install_api.h"

// windows.h first: the other two need its types.
#include <windows.h>
// clang-format off
#include <bcrypt.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>

#include "platform/windows/win_handles.h"

namespace orbilux {
namespace {

std::wstring to_wide(const std::string& s) {
  if (s.empty()) return {};
  // The first call, without a buffer, returns the needed length in wide characters; the second
  // fills the string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// With len -1 the input is NUL-terminated and the counted output includes the NUL; with an
// explicit length, as FormatMessageW supplies, none is counted.
std::string to_utf8(const wchar_t* w, int len = -1) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
  if (len < 0 && !s.empty()) s.pop_back();  // the terminating NUL
  return s;
}

std::string system_message(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalMemPtr<wchar_t> owned(buffer);
  // System texts usually end in a line break, trimmed next; e.g. code 5 gives "Access is denied.
  // (os error 5)".
  std::string text = n > 0 ? to_utf8(buffer, static_cast<int>(n)) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "system error";
  return text + " (os error " + std::to_string(code) + ")";
}

Result<std::filesystem::path, std::string> make_temp_dir() {
  wchar_t temp[MAX_PATH + 1];
  // On success the result excludes the NUL; a too-small buffer returns the size needed, so len >
  // MAX_PATH means the path did not fit.
  const DWORD len = GetTempPathW(MAX_PATH + 1, temp);
  if (len == 0 || len > MAX_PATH) return err(system_message(static_cast<int>(GetLastError())));
  // Only a name collision tries again, up to 16 times; any other failure ends at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[8];
    if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      return err(std::string("the system's random number generator failed"));
    }
    wchar_t name[32];
    // The 15-character prefix and 16 hex digits plus the NUL fill the 32 characters exactly.
    std::swprintf(name, 32, L"orbilux-update-%02x%02x%02x%02x%02x%02x%02x%02x", random[0], random[1],
                  random[2], random[3], random[4], random[5], random[6], random[7]);
    const std::filesystem::path dir = std::filesystem::path(temp) / name;
    // The user's temporary folder's permissions carry over: only this user can write.
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return err(system_message(static_cast<int>(GetLastError())));
  }
  return err(system_message(ERROR_ALREADY_EXISTS));
}

class WindowsInstaller final : public PackageInstaller {
 public:
  Result<void, std::string> can_install() const override { return Ok{}; }
  Result<void, std::string> install(std::string_view package) override {
    return install_windows_package(package, own_command_line_arguments(), windows_install_api());
  }
};

}  // namespace

WindowsInstallApi windows_install_api() {
  WindowsInstallApi api;
  api.make_temp_dir = &make_temp_dir;
  api.get_env = [](const std::string& name) -> std::optional<std::string> {
    const std::wstring wname = to_wide(name);
    // A zero-sized buffer makes this call return the size including the NUL, 0 meaning unset; the
    // second call returns the length without it.
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    return to_utf8(value.c_str());
  };
  api.shell_execute = [](const std::filesystem::path& file, const std::string& parameters) {
    const std::wstring params = to_wide(parameters);
    HINSTANCE h = ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), nullptr, SW_SHOW);
    // The HINSTANCE only carries a status, read as an integer where above 32 means success.
    return reinterpret_cast<std::intptr_t>(h);
  };
  api.system_message = &system_message;
  api.exit_process = [](int code) { ExitProcess(static_cast<UINT>(code)); };
  return api;
}

std::vector<std::string> own_command_line_arguments() {
  std::vector<std::string> args;
  int n = 0;
  // A failed parse yields no arguments; index 0, the program's own path, is skipped.
  const LocalMemPtr<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &n));
  if (argv == nullptr) return args;
  for (int i = 1; i < n; ++i) args.push_back(to_utf8(argv.get()[i]));
  return args;
}

std::unique_ptr<PackageInstaller> make_windows_installer() { return std::make_unique<WindowsInstaller>(); }

}  // namespace orbilux
