// Test hooks of the end-to-end build. A program built with ORBILUX_TEST_HOOKS=ON
// (never the installed program) lets its tests send the HTTPS connections for
// the archive and update hosts to a local server: ORBILUX_TEST_CONNECT_TO holds
// "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries separated by commas, and
// ORBILUX_TEST_CA_FILE names a PEM file of CAs the client trusts besides the
// system's (the tests make their CA at run time). In every
// other build the hooks are empty and no environment variable is read.
// Callable from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orbilux {

// Whether this build has the test hooks.
bool test_hooks_enabled();

// The connection mapping for every HTTPS client of the program; empty without
// the hooks.
std::vector<std::string> test_connect_to();

// The extra CA file for every HTTPS client of the program; empty without the
// hooks or when the variable is unset.
std::string test_ca_file();

// The package type the updater takes this copy for (ORBILUX_TEST_BUNDLE_TYPE),
// so tests can see both the packaged and the unpackaged copy; empty without
// the hooks or when the variable is unset.
std::string test_bundle_type();

// The base64 minisign public key the update facility verifies packages with
// (ORBILUX_TEST_UPDATER_PUBLIC_KEY), so tests can offer packages signed with a
// key of their own, and the program that stands in for the system's privilege
// prompt (ORBILUX_TEST_PRIVILEGE_PROGRAM, an absolute path), so no test ever
// installs anything; each empty without the hooks or when its variable is unset.
std::string test_updater_public_key();
std::string test_privilege_program();

// The page bridge's token (ORBILUX_TEST_BRIDGE_TOKEN, 64 lower-case hex digits)
// in place of a random one, so a test can post calls of its own as the bridge
// script does; empty without the hooks, or when the variable is unset or no
// such text.
std::string test_bridge_token();

// Whether SIGUSR1 closes the main window as its close button does
// (ORBILUX_TEST_CLOSE_ON_SIGUSR1 set), for tests on a compositor without
// input; false without the hooks.
bool test_close_on_signal();

// The stall limit of the update facility's HTTPS client in whole seconds
// (ORBILUX_TEST_STALL_SECONDS, 1 to 3600), so tests of a silent host need not
// wait out the real one; nullopt without the hooks, or when the variable is
// unset or no such number.
std::optional<std::chrono::seconds> test_stall_timeout();

// The deadline of an image or update package download in whole seconds
// (ORBILUX_TEST_DOWNLOAD_DEADLINE_SECONDS, 1 to 3600), so tests of a trickling
// host need not wait out the real ones (a minute to hours); nullopt without the
// hooks, or when the variable is unset or no such number.
std::optional<std::chrono::seconds> test_download_deadline();

// How far the program's clock runs ahead of the system's: the whole number of
// seconds (negative: behind) held in the file ORBILUX_TEST_CLOCK_OFFSET_FILE
// names, read anew at every reading of the clock, so a test can move a running
// program's time without waiting. Zero without the hooks, or when the variable
// is unset or the file missing or not such a number, or past a century.
std::chrono::seconds test_clock_offset();

}  // namespace orbilux
