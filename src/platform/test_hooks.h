// Test hooks of the end-to-end build. A program built with ORBILUX_TEST_HOOKS=ON
// (never the installed program) lets its tests send the HTTPS connections for
// the archive and update hosts to a local server: ORBILUX_TEST_CONNECT_TO holds
// "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries separated by commas. In every
// other build the hooks are empty and no environment variable is read.
// Callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace orbilux {

// Whether this build has the test hooks.
bool test_hooks_enabled();

// The connection mapping for every HTTPS client of the program; empty without
// the hooks.
std::vector<std::string> test_connect_to();

}  // namespace orbilux
