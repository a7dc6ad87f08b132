/*
 * Checks the page bridge's pure helpers against tables of inputs: which URIs count as the
 * application's origin and what path they yield, which posted messages are read or refused and
 * why, the depth and length limits, the token's form, event names, the delivery script's quoting
 * and the reply envelopes.
 */
#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>

#include <set>

namespace orbilux {
namespace {

// Only the exact scheme and host, in any letter case, followed by nothing, '/', '?' or '#', yields
// a path. A longer host, a port, a user part or the origin text placed later in another URI all
// yield nullopt.
TEST(BridgeProtocol, AppUriPathKeepsOnlyTheApplicationsOrigin) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"orbilux://app/index.html", "/index.html"},
      {"orbilux://app/", "/"},
      {"orbilux://app", "/"},
      {"ORBILUX://APP/app.js", "/app.js"},
      {"orbilux://app/index.html?x=1#top", "/index.html"},
      {"orbilux://app?q", "/"},
      {"orbilux://apple/index.html", std::nullopt},
      {"orbilux://app.evil/index.html", std::nullopt},
      {"orbilux://app:8080/index.html", std::nullopt},
      {"orbilux://user@app/index.html", std::nullopt},
      {"orbilux://other/index.html", std::nullopt},
      {"http://app/index.html", std::nullopt},
      {"https://127.0.0.1/orbilux://app/", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, path] : cases) {
    EXPECT_EQ(app_uri_path(uri), path) << uri;
    EXPECT_EQ(is_app_origin_uri(uri), path.has_value()) << uri;
  }
}

TEST(BridgeProtocol, MessagesNeedTheTokenAndACommand) {
  const std::string token(64, 'a');
  auto ok = parse_bridge_message(
      R"({"token":")" + token + R"(","cmd":"set_frequency","args":{"frequency":"daily"}})", token);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->command, "set_frequency");
  EXPECT_EQ(ok->args, nlohmann::json({{"frequency", "daily"}}));
  // A call with no args gets an empty object, so handlers always read an object.
  auto no_args = parse_bridge_message(R"({"token":")" + token + R"(","cmd":"get_state"})", token);
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, nlohmann::json::object());

  // A missing, empty, different or non-string token is refused as Token. Text that is not a JSON
  // object, or a good token with no string cmd or with non-object args, is refused as Malformed.
  const std::vector<std::pair<std::string, BridgeRefusal>> refused = {
      {R"({"cmd":"get_state"})", BridgeRefusal::Token},
      {R"({"token":"","cmd":"get_state"})", BridgeRefusal::Token},
      {R"({"token":")" + std::string(64, 'b') + R"(","cmd":"get_state"})", BridgeRefusal::Token},
      {R"({"token":7,"cmd":"get_state"})", BridgeRefusal::Token},
      {R"({"token":")" + token + R"("})", BridgeRefusal::Malformed},
      {R"({"token":")" + token + R"(","cmd":5})", BridgeRefusal::Malformed},
      {R"({"token":")" + token + R"(","cmd":"x","args":[1]})", BridgeRefusal::Malformed},
      {R"({"token":")" + token + R"(","cmd":"x","args":"a"})", BridgeRefusal::Malformed},
      {"not json", BridgeRefusal::Malformed},
      {"[]", BridgeRefusal::Malformed},
      {"", BridgeRefusal::Malformed},
      {std::string("{\"token\":\"\xff\xfe\"}"), BridgeRefusal::Malformed},
  };
  for (const auto& [text, why] : refused) {
    auto r = parse_bridge_message(text, token);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), why) << text;
  }
  // Arguments nested up to the reader's limit pass; deeper ones are refused
  // before anything reads them, with the token or without.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string envelope = R"({"token":")" + token + R"(","cmd":"event:emit","args":{"payload":)";
  // The envelope adds two object levels around the arrays, so 125 nested arrays is the deepest
  // that passes and 126 is refused. The tokenless copies show that the depth check runs before the
  // token check: they come back Malformed, not Token.
  EXPECT_TRUE(parse_bridge_message(envelope + nested(125) + "}}", token));
  for (const int depth : {126, 100'000}) {
    auto deep = parse_bridge_message(envelope + nested(depth) + "}}", token);
    ASSERT_FALSE(deep) << depth;
    EXPECT_EQ(deep.error(), BridgeRefusal::Malformed) << depth;
    auto bare =
        parse_bridge_message(R"({"cmd":"get_state","args":{"payload":)" + nested(depth) + "}}", token);
    ASSERT_FALSE(bare) << depth;
    EXPECT_EQ(bare.error(), BridgeRefusal::Malformed) << depth;
  }

  // A message up to the length limit is read; a longer one is not.
  const std::string call = R"({"token":")" + token + R"(","cmd":"event:emit","args":{"payload":")";
  // Builds a message of exactly n bytes: the prefix, then n - call.size() - 3 x's, then the three
  // closing characters "}}. For this to work, n must exceed call.size() + 3.
  const auto of_length = [&](std::size_t n) { return call + std::string(n - call.size() - 3, 'x') + "\"}}"; };
  EXPECT_TRUE(parse_bridge_message(of_length(MAX_BRIDGE_MESSAGE_BYTES), token));
  auto long_one = parse_bridge_message(of_length(MAX_BRIDGE_MESSAGE_BYTES + 1), token);
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error(), BridgeRefusal::Malformed);

  // An empty expected token never matches, not even an empty one.
  EXPECT_FALSE(parse_bridge_message(R"({"token":"","cmd":"get_state"})", ""));
}

TEST(BridgeProtocol, TokensAreFreshHexEachTime) {
  std::set<std::string> seen;
  // Each token must be 64 lowercase hex digits, and 16 made in a row must all differ.
  for (int i = 0; i < 16; ++i) {
    const std::string t = make_bridge_token();
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(BridgeProtocol, EventNames) {
  for (const char* good : {"state-changed", "update-progress", "a/b:c_d", "X9"})
    EXPECT_TRUE(is_valid_event_name(good));
  for (const char* bad : {"", "bad name", "a.b", "é", "x\n", "a\"b"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

// The script hands the payload over as one string literal, whatever it holds.
TEST(BridgeProtocol, EventScriptQuotesEveryPart) {
  // The payload holds a closing script tag, both kinds of quote and an escaped U+2028, any of
  // which could end a literal that was not quoted.
  const std::string payload = R"({"title":"</script>\"');alert(1)//","x":"\u2028"})";
  const std::string script = event_delivery_script("tok", "state-changed", payload);
  const std::string prefix = "window.__orbiluxDeliver && window.__orbiluxDeliver(";
  ASSERT_EQ(script.rfind(prefix, 0), 0u);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  std::string array = "[";
  // Dropping the prefix and the final ");" and wrapping the rest in brackets leaves the three
  // arguments as a JSON array. It parses back to the exact inputs only if each one was written as
  // a JSON string literal.
  array.append(script, prefix.size(), script.size() - prefix.size() - 2);
  array += ']';
  const auto args = nlohmann::json::parse(array);
  EXPECT_EQ(args, nlohmann::json({"tok", "state-changed", payload}));
}

TEST(BridgeProtocol, ReplyEnvelopes) {
  // reply_ok splices the value text in unchanged, while reply_error_text quotes its message, so
  // embedded quotes survive a parse.
  EXPECT_EQ(reply_ok("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(nlohmann::json::parse(reply_error_text("a \"b\"")),
            nlohmann::json({{"ok", false}, {"error", "a \"b\""}}));
  // A colon marks a shell operation; a bare name is a program command.
  EXPECT_TRUE(is_shell_operation("app:version"));
  EXPECT_FALSE(is_shell_operation("get_state"));
}

}  // namespace
}  // namespace orbilux
