// Hands a verified update package to the system's installer. One
// implementation per platform (deb_installer.h here, the Windows layer's
// installer start there). Used by one task at a time.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace orbilux {

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;

  // Whether this copy of the program can update itself; asked before anything
  // is downloaded. Fails with a text saying how to update instead.
  virtual Result<void, std::string> can_install() const = 0;

  // Installs the package, whose signature has already been verified. Success
  // means the program should now restart itself; an installer that ends the
  // process itself does not return.
  virtual Result<void, std::string> install(std::string_view package) = 0;
};

}  // namespace orbilux
