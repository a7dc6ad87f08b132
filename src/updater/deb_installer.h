// The Linux installer start: our Debian package, installed through the
// system's privilege prompt (pkexec) by the package manager. Used by one task
// at a time; it blocks the calling thread until the package manager ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "updater/installer.h"

namespace orbilux {

struct DebInstallerSettings {
  // The package type this copy was built as; only "deb" can self-install.
  std::string bundle_type;
  // The privilege program and the command it runs; the package's path is
  // appended. Absolute paths: nothing is looked up in PATH, no shell runs.
  std::string privilege_program = "/usr/bin/pkexec";
  std::vector<std::string> install_command = {"/usr/bin/apt-get", "install", "-y"};
  // Where the private folder for the package is made: the program's
  // temporary folder.
  std::filesystem::path temp_parent;
};

inline constexpr const char* NOT_FROM_PACKAGE_TEXT =
    "This copy of Orbilux was not installed from its package; update it the way it was installed.";

// Accepts only a Debian package ("!<arch>\ndebian-binary" first); fails with
// "invalid updater binary format".
Result<void, std::string> check_deb_package(std::string_view package);

std::unique_ptr<PackageInstaller> make_deb_installer(DebInstallerSettings settings);

}  // namespace orbilux
