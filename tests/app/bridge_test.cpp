// The page bridge against hostile page script in the real program: whatever a
// page defines on the built-ins never hands it the bridge's token, and a call
// nested far too deep is refused while the program goes on answering.
#include <gtest/gtest.h>

#include "app_harness.h"

namespace orbilux::app_test {
namespace {

// The program's bridge token, fixed through its test hook.
const std::string TOKEN = "5e1f00d0c0ffee" + std::string(50, 'a');

class AppBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set_env("ORBILUX_TEST_BRIDGE_TOKEN", TOKEN);
    driver_ = std::make_unique<WebDriver>(env_);
    ASSERT_EQ(driver_->wait_for("typeof window.orbilux === 'object' && document.readyState === 'complete'"),
              true);
  }

  AppEnvironment env_;
  std::unique_ptr<WebDriver> driver_;
};

// Posts a call as the bridge script does, with `token`; the answer, parsed.
constexpr const char* POST = R"JS(
  const post = (token, cmd, argsText) => window.webkit.messageHandlers.orbilux.postMessage(
      '{"token":' + JSON.stringify(token) + ',"cmd":' + JSON.stringify(cmd) + ',"args":' + argsText + "}")
    .then((reply) => JSON.parse(reply), (e) => ({ thrown: String(e) }));
)JS";

// Traps on every built-in path a value can take (toJSON, getters and setters
// on Object.prototype, Symbol.toPrimitive, String, Array and Function methods,
// JSON, Promise callbacks, the message handler), calls through the bridge,
// takes the traps away, and counts the texts any trap saw that hold the token.
constexpr const char* HOSTILE_PAGE = R"JS(
  "use strict";
  const [token, done] = arguments;
  const apply = Reflect.apply, ownKeys = Reflect.ownKeys;
  const describe = Object.getOwnPropertyDescriptor, define = Object.defineProperty;
  const handler = window.webkit.messageHandlers.orbilux;
  const seen = [];
  const fired = Object.create(null);
  let busy = false;
  function note(trap, value) {
    if (busy) return;
    busy = true;
    try {
      fired[trap] = (fired[trap] || 0) + 1;
      if (typeof value === "string") {
        seen[seen.length] = value;
      } else if (value !== null && (typeof value === "object" || typeof value === "function")) {
        const keys = ownKeys(value);
        for (let i = 0; i < keys.length; ++i) {
          if (typeof keys[i] !== "string") continue;
          seen[seen.length] = keys[i];
          const d = describe(value, keys[i]);
          if (d && typeof d.value === "string") seen[seen.length] = d.value;
        }
      }
    } finally {
      busy = false;
    }
  }
  function noteAll(trap, self, args) {
    note(trap, self);
    for (let i = 0; i < args.length; ++i) note(trap, args[i]);
  }

  const undo = [];
  function replace(target, key, descriptor) {
    const old = describe(target, key);
    undo[undo.length] = () => (old ? define(target, key, old) : delete target[key]);
    descriptor.configurable = true;
    define(target, key, descriptor);
  }
  function wrap(target, key, trap) {
    const original = target[key];
    replace(target, key, { writable: true, value: function () {
      noteAll(trap, this, arguments);
      return apply(original, this, arguments);
    } });
  }

  replace(Object.prototype, "toJSON", { writable: true, value: function () {
    note("toJSON", this);
    return this;
  } });
  for (const name of ["token", "cmd", "args", "event", "payload"]) {
    replace(Object.prototype, name, {
      get() { note("get", this); return undefined; },
      set(v) {
        note("set", this);
        note("set", v);
        define(this, name, { value: v, writable: true, enumerable: true, configurable: true });
      } });
  }
  replace(Object.prototype, Symbol.toPrimitive, { writable: true, value: function (hint) {
    note("toPrimitive", this);
    const order = hint === "string" ? ["toString", "valueOf"] : ["valueOf", "toString"];
    for (let i = 0; i < 2; ++i) {
      const f = this[order[i]];
      if (typeof f !== "function") continue;
      const r = apply(f, this, []);
      if (r === null || (typeof r !== "object" && typeof r !== "function")) return r;
    }
    throw new TypeError("no primitive value");
  } });
  for (const key of ["concat", "slice", "substring", "replace", "split", "indexOf", "charAt", "charCodeAt",
                     "toString", "valueOf", "trim", "startsWith", "includes", "normalize", "at"]) {
    wrap(String.prototype, key, "String." + key);
  }
  for (const key of ["join", "push", "concat", "slice", "map", "forEach", "toString"]) {
    wrap(Array.prototype, key, "Array." + key);
  }
  const originalBind = Function.prototype.bind;
  replace(Function.prototype, "call", { writable: true, value: function (self) {
    noteAll("call", self, arguments);
    const rest = [];
    for (let i = 1; i < arguments.length; ++i) rest[rest.length] = arguments[i];
    return apply(this, self, rest);
  } });
  replace(Function.prototype, "apply", { writable: true, value: function (self, list) {
    note("apply", self);
    note("apply", list);
    return apply(this, self, list == null ? [] : list);
  } });
  replace(Function.prototype, "bind", { writable: true, value: function () {
    noteAll("bind", this, arguments);
    return apply(originalBind, this, arguments);
  } });
  wrap(JSON, "stringify", "JSON.stringify");
  wrap(JSON, "parse", "JSON.parse");
  wrap(window, "String", "String");
  const originalThen = Promise.prototype.then;
  const watch = (f) => typeof f !== "function" ? f : function (v) {
    note("then", v);
    return apply(f, this, arguments);
  };
  replace(Promise.prototype, "then", { writable: true, value: function (ok, failed) {
    note("then", this);
    return apply(originalThen, this, [watch(ok), watch(failed)]);
  } });
  const originalPost = handler.postMessage;
  replace(handler, "postMessage", { writable: true, value: function (text) {
    note("postMessage", text);
    return apply(originalPost, handler, [text]);
  } });

  (async () => {
    const result = { version: null, state: false, fired: null, leaked: null };
    try {
      result.version = await window.orbilux.invoke("app:version", { marker: "hostile-page" });
      const state = await window.orbilux.invoke("get_state");
      result.state = typeof state === "object" && state !== null && "settings" in state;
      const stop = await window.orbilux.listen("bridge-test", () => {});
      await window.orbilux.invoke("event:emit", { event: "bridge-test", payload: { a: [1, "x"] } });
      await stop();
    } catch (error) {
      result.error = String(error);
    }
    for (let i = undo.length - 1; i >= 0; --i) undo[i]();

    result.fired = Object.assign({}, fired);
    result.leaked = seen.filter((text) => text.includes(token)).length;
    done(result);
  })();
)JS";

TEST_F(AppBridgeTest, HostilePageScriptNeverSeesTheToken) {
  // The token is the program's: a call posted with it is taken.
  const nlohmann::json own = driver_->execute_async(std::string(POST) + R"JS(
    const [token, done] = arguments;
    post(token, "app:version", "{}").then(done);
  )JS",
                                                    {TOKEN});
  ASSERT_EQ(own, (nlohmann::json{{"ok", true}, {"value", "1.0.0"}}));

  const nlohmann::json got = driver_->execute_async(HOSTILE_PAGE, {TOKEN});
  SCOPED_TRACE(got.dump());
  EXPECT_FALSE(got.contains("error"));
  // The bridge still works under the traps, and they did run: the page's own
  // argument object went through toJSON, the replies through then.
  EXPECT_EQ(got["version"], "1.0.0");
  EXPECT_EQ(got["state"], true);
  EXPECT_GT(got["fired"].value("toJSON", 0), 0);
  EXPECT_GT(got["fired"].value("then", 0), 0);
  EXPECT_EQ(got["leaked"], 0);
}

// Posts event:emit with a payload nested `depth` arrays deep, with the token
// and without it, and calls the page's own invoke with the same payload where
// the page's JSON can write it; returns the three answers.
nlohmann::json send_nested(WebDriver& driver, int depth) {
  return driver.execute_async(std::string(POST) + R"JS(
    const [token, depth, done] = arguments;
    const argsText = '{"event":"deep","payload":' + "[".repeat(depth) + "]".repeat(depth) + "}";
    (async () => {
      const answers = { withToken: await post(token, "event:emit", argsText),
                        withoutToken: await post("", "event:emit", argsText) };
      if (depth <= 1000) {
        answers.invoked = await window.orbilux.invoke("event:emit", JSON.parse(argsText))
          .then((value) => ({ ok: true, value: value }), (error) => ({ ok: false, error: String(error) }));
      }
      done(answers);
    })();
  )JS",
                              {TOKEN, depth});
}

TEST_F(AppBridgeTest, ACallNestedTooDeepIsRefusedAndTheProgramGoesOn) {
  const nlohmann::json refused = {{"ok", false}, {"error", "invalid bridge message"}};
  const nlohmann::json deep = send_nested(*driver_, 100'000);
  EXPECT_EQ(deep["withToken"], refused);
  EXPECT_EQ(deep["withoutToken"], refused);

  const nlohmann::json state = driver_->invoke("get_state");
  EXPECT_EQ(state["ok"], true) << state.dump();
  EXPECT_TRUE(state["value"].contains("settings")) << state.dump();

  // Just past the limit (the call's object and its arguments are two levels),
  // and a payload of ordinary depth, which still goes through.
  const nlohmann::json past = send_nested(*driver_, 126);
  EXPECT_EQ(past["withToken"], refused);
  EXPECT_EQ(past["invoked"], refused);
  const nlohmann::json shallow = send_nested(*driver_, 125);
  const nlohmann::json taken = {{"ok", true}, {"value", nullptr}};
  EXPECT_EQ(shallow["withToken"], taken);
  EXPECT_EQ(shallow["invoked"], taken);
  EXPECT_EQ(shallow["withoutToken"]["ok"], false);
  EXPECT_NE(shallow["withoutToken"]["error"].get<std::string>().find("not allowed"), std::string::npos);
}

}  // namespace
}  // namespace orbilux::app_test
