// The page bridge's wire format and checks, free of GTK so that they are
// unit-tested on their own: the page-side script, the per-launch token, the
// call message the page posts, the reply envelope, the event delivery script,
// and the origin and event-name checks.
//
// The page posts one JSON text per call: {"token": T, "cmd": NAME, "args": {...}}.
// The shell answers with {"ok": true, "value": V} or {"ok": false, "error": E};
// the page-side script resolves or rejects the promise with V or E.
// Threads: pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace orbilux {

// The application's own origin: pages are served under APP_ORIGIN + path.
inline constexpr const char* APP_SCHEME = "orbilux";
inline constexpr const char* APP_ORIGIN = "orbilux://app";
// The name of the script message handler the bridge posts to.
inline constexpr const char* BRIDGE_HANDLER_NAME = "orbilux";

// 64 hex digits from the system's random source (a test build's may be fixed:
// platform/test_hooks.h); made once per launch.
std::string make_bridge_token();

// The script put into the main frame of the main window at document start. It
// defines window.orbilux.invoke(command, args) -> Promise and
// window.orbilux.listen(event, handler) -> Promise of an unlisten function,
// and keeps `token` in its closure.
std::string bridge_script(std::string_view token);

// JavaScript that hands one event to the page's listeners.
std::string event_delivery_script(std::string_view token, std::string_view event,
                                  std::string_view payload_json);

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // always an object
};

enum class BridgeRefusal {
  Malformed,  // not a call message (the page's script never sends one)
  Token,      // wrong or missing token: not our bridge script
};

// The longest message read: the page's calls are a few hundred bytes, its
// largest event payloads a few KB.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE_BYTES = 1 << 20;

// Reads one posted message. Never throws. A message longer than
// MAX_BRIDGE_MESSAGE_BYTES or nested deeper than MAX_JSON_DEPTH
// (util/strict_json.h) is Malformed.
Result<BridgeCall, BridgeRefusal> parse_bridge_message(std::string_view text, std::string_view token);

// Whether `uri` is a page of the application's own origin (exact scheme and
// host, no user, no port).
bool is_app_origin_uri(std::string_view uri);

// The path of an application-origin URI ("/", "/app.js"), without query or
// fragment; nullopt for any other URI.
std::optional<std::string> app_uri_path(std::string_view uri);

// Whether a page call names one of the shell's own operations ("group:op")
// rather than a program command.
bool is_shell_operation(std::string_view name);

// Event names the shell accepts: non-empty, ASCII letters, digits, '-', '/',
// ':' and '_' only.
bool is_valid_event_name(std::string_view name);

// The reply envelopes. `value_json` and `error_json` must be JSON texts.
std::string reply_ok(std::string_view value_json);
std::string reply_error(std::string_view error_json);
// A rejection whose error is the string `message`.
std::string reply_error_text(std::string_view message);

// The shell's rejection texts.
std::string permission_denied_text(std::string_view operation);
std::string not_supported_text(std::string_view operation);

// The rejection of a program command that no handler took.
std::string command_not_found_text(const std::string& name);

}  // namespace orbilux
