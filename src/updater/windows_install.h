// The Windows installer start, written against a small table of system calls
// so that the same algorithm runs on Windows (windows/windows_install_api.h)
// and, with a recording table, in the Linux tests: classify the verified
// package, write it into a new private folder (extracting a ZIP), build the
// NSIS or MSI parameters and start the installer with ShellExecuteW. Used by
// one task at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orbilux {

enum class WindowsPackageKind { Zip, Nsis, Msi };

// By the first bytes: "PK" + 03 04 / 05 06 / 07 08 (or "PK00PK" 03 04) a ZIP
// archive, "MZ" an NSIS installer, D0 CF 11 E0 A1 B1 1A E1 an MSI package;
// anything else fails with "invalid updater binary format".
Result<WindowsPackageKind, std::string> classify_windows_package(std::string_view package);

struct WindowsInstallApi {
  // A new, empty folder that only this user can write.
  std::function<Result<std::filesystem::path, std::string>()> make_temp_dir;
  // The value of an environment variable, if set.
  std::function<std::optional<std::string>(const std::string& name)> get_env;
  // ShellExecuteW(NULL, "open", file, parameters, NULL, SW_SHOW); its result.
  std::function<std::intptr_t(const std::filesystem::path& file, const std::string& parameters)>
      shell_execute;
  // The system's message for an error code.
  std::function<std::string(int code)> system_message;
  // Ends the process; the real one does not return.
  std::function<void(int code)> exit_process;
};

// One argument quoted for a Windows command line (CommandLineToArgvW's rules).
std::string escape_windows_argument(std::string_view arg);

// The text of a failed ShellExecuteW result (32 or less).
std::string shell_execute_error_text(std::intptr_t result,
                                     const std::function<std::string(int)>& system_message);

// The parameters for the installer (passive mode, restart with `own_args`).
std::string nsis_parameters(const std::vector<std::string>& own_args);
std::string msi_parameters(const std::filesystem::path& msi, const std::vector<std::string>& own_args);
// msiexec.exe in SYSTEMROOT's System32, or plain "msiexec.exe".
std::filesystem::path msiexec_path(const std::optional<std::string>& system_root);

// Installs a package whose signature has been verified. On success it ends
// the process through api.exit_process(0) and returns only if that returns.
Result<void, std::string> install_windows_package(std::string_view package,
                                                  const std::vector<std::string>& own_args,
                                                  const WindowsInstallApi& api);

}  // namespace orbilux
