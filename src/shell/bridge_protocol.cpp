#include "shell/bridge_protocol.h"

#include <cstdint>
#include <stdexcept>

#include "platform/test_hooks.h"
#include "util/hex.h"
#include "util/json_text.h"
#include "util/random_bytes.h"
#include "util/strict_json.h"

namespace orbilux {

namespace {

// A JSON string literal, usable as a JavaScript string literal too.
std::string quoted(std::string_view text) { return json_string(text); }

}  // namespace

std::string make_bridge_token() {
  if (std::string fixed = test_bridge_token(); !fixed.empty()) return fixed;
  // The kernel's generator: the window's start does not wait for a user-space
  // one to be set up (OpenSSL's took 1-2 ms here, before the page could load).
  std::uint8_t bytes[32];
  if (!kernel_random_bytes(bytes)) {
    // Without randomness the bridge cannot tell its own script from another.
    throw std::runtime_error("no random source for the page bridge");
  }
  return hex_text(bytes, sizeof bytes);
}

std::string bridge_script(std::string_view token) {
  // The script runs before any page script and takes every built-in it uses
  // then, so a page that replaces them later changes nothing here. The token
  // is never put into an object: it is joined into the message text as a
  // primitive string and handed straight to the handler's own postMessage, and
  // the event check compares it with !==. Nothing a page can define (toJSON,
  // getters and setters on a prototype, String or Function methods,
  // Symbol.toPrimitive) ever runs with it in reach.
  std::string script = R"JS((function () {
  "use strict";
  const TOKEN = )JS";
  script += quoted(token);
  script += R"JS(;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orbilux;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const reject = Promise.reject.bind(Promise);
  const arrayFrom = Array.from;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const MapType = Map;
  const listeners = new MapType();
  let nextId = 1;

  function invoke(command, args) {
    let text;
    try {
      // The page's own values are written first, apart from the token: any
      // code of theirs that this runs sees only them.
      const name = stringify(toText(command));
      let argsText = stringify(args === undefined ? {} : args);
      if (typeof argsText !== "string") argsText = "null";
      text = '{"token":"' + TOKEN + '","cmd":' + name + ',"args":' + argsText + "}";
    } catch (error) {
      return reject(toText(error));
    }
    return post(text).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set && set.delete(id) && set.size === 0) listeners.delete(event);
    return invoke("event:unlisten", { event: event, eventId: id }).catch(() => {});
  }

  function listen(event, handlerFn) {
    const name = toText(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new MapType());
    listeners.get(name).set(id, handlerFn);
    return invoke("event:listen", { event: name, handler: id }).then(
      () => () => unlisten(name, id),
      (error) => {
        const set = listeners.get(name);
        if (set) set.delete(id);
        throw error;
      });
  }

  function deliver(token, event, payloadText) {
    if (token !== TOKEN) return;
    const set = listeners.get(event);
    if (!set) return;
    const payload = parse(payloadText);
    for (const [id, fn] of arrayFrom(set)) {
      try {
        fn({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  defineProperty(window, "orbilux", {
    value: freeze({ invoke: invoke, listen: listen }),
    enumerable: true, writable: false, configurable: false });
  defineProperty(window, "__orbiluxDeliver", {
    value: deliver, enumerable: false, writable: false, configurable: false });
})();
)JS";
  return script;
}

std::string event_delivery_script(std::string_view token, std::string_view event,
                                  std::string_view payload_json) {
  std::string script = "window.__orbiluxDeliver && window.__orbiluxDeliver(";
  script += quoted(token);
  script += ',';
  script += quoted(event);
  script += ',';
  script += quoted(payload_json);
  script += ");";
  return script;
}

Result<BridgeCall, BridgeRefusal> parse_bridge_message(std::string_view text, std::string_view token) {
  if (text.size() > MAX_BRIDGE_MESSAGE_BYTES) return err(BridgeRefusal::Malformed);
  // Bounded in depth: a call's arguments may be copied and written back to the page.
  Result<nlohmann::json, JsonError> parsed = parse_bounded(text);
  if (!parsed || !parsed->is_object()) return err(BridgeRefusal::Malformed);
  nlohmann::json& message = *parsed;
  auto t = message.find("token");
  if (t == message.end() || !t->is_string() || token.empty() || t->get_ref<const std::string&>() != token) {
    return err(BridgeRefusal::Token);
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return err(BridgeRefusal::Malformed);
  BridgeCall call;
  call.command = cmd->get<std::string>();
  auto args = message.find("args");
  if (args == message.end() || args->is_null()) {
    call.args = nlohmann::json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    return err(BridgeRefusal::Malformed);
  }
  return call;
}

std::optional<std::string> app_uri_path(std::string_view uri) {
  constexpr std::string_view prefix = "orbilux://app";
  if (uri.size() < prefix.size()) return std::nullopt;
  // Scheme and host compare without regard to case, as URL parsers do.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  const std::size_t end = rest.find_first_of("?#");
  std::string path(rest.substr(0, end));
  if (path.empty()) path.push_back('/');  // not = "/": GCC 12 -O2 warns falsely (-Wrestrict)
  return path;
}

bool is_app_origin_uri(std::string_view uri) { return app_uri_path(uri).has_value(); }

bool is_shell_operation(std::string_view name) { return name.find(':') != std::string_view::npos; }

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string reply_ok(std::string_view value_json) {
  std::string text = "{\"ok\":true,\"value\":";
  text += value_json;
  text += '}';
  return text;
}

std::string reply_error(std::string_view error_json) {
  std::string text = "{\"ok\":false,\"error\":";
  text += error_json;
  text += '}';
  return text;
}

std::string reply_error_text(std::string_view message) { return reply_error(quoted(message)); }

std::string permission_denied_text(std::string_view operation) {
  return std::string(operation) + " not allowed for this window and page";
}

std::string not_supported_text(std::string_view operation) {
  return std::string(operation) + " is not supported by this application";
}

std::string command_not_found_text(const std::string& name) { return "command " + name + " not found"; }

}  // namespace orbilux
