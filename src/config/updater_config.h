// The update settings of the built-in configuration: the endpoint address
// templates and the minisign public key (base64 of the key file). Plain value.
#pragma once

#include <string>
#include <vector>

namespace orbilux {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

}  // namespace orbilux
