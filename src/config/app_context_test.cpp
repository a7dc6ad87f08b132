#include "config/app_context.h"

#include <gtest/gtest.h>

#include "config/config_test_files.h"

namespace orbilux {
namespace {

using config_test::base64_decode;

AppContext built_context() {
  auto built = build_app_context(embedded_assets());
  EXPECT_TRUE(built.ok());
  return built.ok() ? std::move(built).value() : AppContext{};
}

TEST(AppContext, PolicyTextExactly) {
  EXPECT_EQ(CONTENT_SECURITY_POLICY,
            "default-src 'self'; img-src 'self' asset: http://asset.localhost https://asset.localhost data:; "
            "style-src 'self' 'unsafe-inline'");
  const AppContext context = built_context();
  EXPECT_EQ(context.security.csp, CONTENT_SECURITY_POLICY);
  EXPECT_FALSE(context.security.disable_csp_modification);
  EXPECT_FALSE(context.security.asset_protocol_enabled);
  EXPECT_TRUE(context.security.asset_protocol_scope.empty());
  EXPECT_FALSE(context.security.dev_csp.has_value());
}

TEST(AppContext, IdentityPackageAndWindow) {
  const AppContext context = built_context();
  EXPECT_EQ(context.product_name, "Orbilux");
  EXPECT_EQ(context.version, "1.0.0");
  EXPECT_EQ(context.identifier, "com.velmor.orbilux");
  EXPECT_TRUE(context.global_bridge);
  EXPECT_EQ(context.package.name, "Orbilux");
  EXPECT_EQ(context.package.version, (SemVer{1, 0, 0, {}, {}}));
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.description,
            "Minimal Hubble Space Telescope wallpaper app for Windows and Linux");
  EXPECT_EQ(context.package.package_name, "orbilux-desktop");

  ASSERT_EQ(context.windows.size(), 1u);
  const MainWindowConfig& w = context.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Orbilux");
  EXPECT_EQ(w.width, 416);
  EXPECT_EQ(w.height, 620);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.x.has_value() || w.y.has_value());
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.maximizable && w.minimizable && w.closable && w.visible && w.focus && w.decorations);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar);
  EXPECT_FALSE(w.min_size.has_value() || w.max_size.has_value() || w.data_directory.has_value());
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_FALSE(w.incognito || w.zoom_hotkeys_enabled);

  // The window and tray icon are the page's icon.
  ASSERT_TRUE(context.default_window_icon_png.has_value());
  EXPECT_EQ(*context.default_window_icon_png, config_test::read_ui_file("icon.png"));
  EXPECT_EQ(context.assets.files.size(), 4u);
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
