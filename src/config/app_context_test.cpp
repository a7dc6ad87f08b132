#include "config/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_server.h"
#include "config/config_test_files.h"
#include "orbilux/build_config.h"

namespace orbilux {
namespace {

using config_test::base64_decode;

AppContext built_context() {
  auto built = build_app_context(embedded_assets());
  EXPECT_TRUE(built.ok());
  return built.ok() ? std::move(built).value() : AppContext{};
}

// The policy's directives, each with its sources.
std::map<std::string, std::vector<std::string>> directives(std::string_view policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in{std::string(policy)};
  std::string part;
  while (std::getline(in, part, ';')) {
    std::istringstream words(part);
    std::string name, source;
    if (!(words >> name)) continue;
    EXPECT_FALSE(out.contains(name)) << "twice: " << name;
    auto& sources = out[name];
    while (words >> source) sources.push_back(source);
  }
  return out;
}

bool holds(const std::vector<std::string>& sources, const std::string& source) {
  return std::find(sources.begin(), sources.end(), source) != sources.end();
}

// What the page needs from its policy and what it keeps out: its own files,
// previews as data: addresses and its inline style attributes load; nothing
// of another origin does, and frames, objects and scripts fall back to 'self'.
TEST(AppContext, PolicyAdmitsThePageAndItsPreviewsAndNoOtherOrigin) {
  const AppContext context = built_context();
  const auto policy = directives(context.security.csp);
  ASSERT_TRUE(policy.contains("default-src"));
  EXPECT_EQ(policy.at("default-src"), std::vector<std::string>{"'self'"});
  ASSERT_TRUE(policy.contains("img-src"));
  EXPECT_TRUE(holds(policy.at("img-src"), "'self'"));
  EXPECT_TRUE(holds(policy.at("img-src"), "data:"));
  ASSERT_TRUE(policy.contains("style-src"));
  EXPECT_TRUE(holds(policy.at("style-src"), "'self'"));
  EXPECT_TRUE(holds(policy.at("style-src"), "'unsafe-inline'"));
  for (const auto& [name, sources] : policy) {
    EXPECT_TRUE(name == "default-src" || name == "img-src" || name == "style-src") << name;
    for (const std::string& source : sources) {
      // A host source may name only the shell's own local-file origins.
      if (source.find("://") != std::string::npos) {
        EXPECT_TRUE(source == "http://asset.localhost" || source == "https://asset.localhost") << source;
      } else {
        EXPECT_TRUE(source.front() == '\'' || source.back() == ':') << source;
        EXPECT_NE(source, "'unsafe-eval'");
        EXPECT_NE(source, "*");
      }
    }
  }
  // The shell may extend it (with the page's script hashes); no page of its own
  // replaces it.
  EXPECT_FALSE(context.security.disable_csp_modification);
  EXPECT_FALSE(context.security.dev_csp.has_value());
  EXPECT_FALSE(context.security.asset_protocol_enabled);
}

// The one window opens the page, may call the shell from it, and shows the
// page's icon; its version is the build's, the one the update check reports.
TEST(AppContext, TheWindowOpensThePageWithTheBuildsVersion) {
  const AppContext context = built_context();
  ASSERT_EQ(context.windows.size(), 1u);
  const MainWindowConfig& window = context.main_window();
  EXPECT_EQ(serve_asset(context, "/" + window.page).body, config_test::read_ui_file("index.html"));
  EXPECT_TRUE(permission_granted(context.permissions, window.label, true, "event:listen"));
  EXPECT_GT(window.width, 0);
  EXPECT_GT(window.height, 0);

  ASSERT_TRUE(context.default_window_icon_png.has_value());
  EXPECT_EQ(*context.default_window_icon_png, config_test::read_ui_file("icon.png"));

  EXPECT_EQ(context.version, build::VERSION);
  EXPECT_EQ(context.package.version.to_string(), context.version);
}

// The version the built program states of itself, in every form, is the
// build's: a version bump cannot leave one behind.
TEST(AppContext, BuildVersionsAreTheBuildsVersion) {
  const AppContext context = built_context();
  const auto version = parse_semver(build::VERSION);
  ASSERT_TRUE(version.ok());
  const std::array<int, 4> numbers = {static_cast<int>(version->major), static_cast<int>(version->minor),
                                      static_cast<int>(version->patch), 0};
  EXPECT_EQ(context.build.numeric_version, numbers);
  EXPECT_EQ(context.build.file_version, build::VERSION);
  EXPECT_EQ(context.build.product_version, build::VERSION);
  EXPECT_EQ(context.build.file_version, context.version);
}

TEST(AppContext, PluginSettingsAndUpdaterKey) {
  const AppContext context = built_context();
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  const std::string& endpoint = context.updater.endpoints[0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  const std::string path = "/api/updater/{{target}}/{{arch}}/{{current_version}}";
  ASSERT_GT(endpoint.size(), path.size() + 8);
  EXPECT_EQ(endpoint.substr(endpoint.size() - path.size()), path);
  EXPECT_EQ(endpoint.substr(8).find('/'), endpoint.size() - path.size() - 8);  // a host, then the path

  // Exactly {"updater": {"endpoints": [...], "pubkey": "..."}}, in that order.
  const nlohmann::ordered_json expected = {
      {"updater", {{"endpoints", {endpoint}}, {"pubkey", context.updater.pubkey}}}};
  EXPECT_EQ(context.plugins.dump(), expected.dump());
  EXPECT_EQ(context.plugins.dump().find("{\"updater\":{\"endpoints\":["), 0u);
}

TEST(AppContext, DefaultPublicKeyIsAMinisignKeyFile) {
  const std::string pubkey = built_context().updater.pubkey;
  // The built-in default; test builds may override it with their own key.
  if (pubkey.size() == 152) {
    EXPECT_EQ(pubkey.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
  }
  const std::string file = base64_decode(pubkey);
  const size_t newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = file.substr(0, newline);
  EXPECT_EQ(comment.rfind("untrusted comment: ", 0), 0u) << comment;
  std::string key_line = file.substr(newline + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  const std::string key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

}  // namespace
}  // namespace orbilux
