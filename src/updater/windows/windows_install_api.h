// The Windows installer start's system table and the package installer built
// on it (Windows only). The table is stateless; the installer serves one task
// at a time and, on success, ends the process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "updater/installer.h"
#include "updater/windows_install.h"

namespace orbilux {

// The real calls: a new folder under the user's temporary folder, the
// environment, ShellExecuteW, FormatMessageW and ExitProcess.
WindowsInstallApi windows_install_api();

// This process's own command-line arguments after its path, as UTF-8.
std::vector<std::string> own_command_line_arguments();

std::unique_ptr<PackageInstaller> make_windows_installer();

}  // namespace orbilux
