#include "config/app_context.h"

#include "orbilux/build_config.h"

namespace orbilux {

Result<AppContext, std::string> build_app_context(EmbeddedAssets assets) {
  AppContext context;

  // 1. The configuration.
  context.product_name = "Orbilux";
  context.version = build::VERSION;
  context.identifier = APP_IDENTIFIER;
  context.windows.emplace_back();
  context.global_bridge = true;
  context.updater.endpoints = {build::UPDATE_ENDPOINT};
  context.updater.pubkey = build::UPDATER_PUBLIC_KEY;
  context.plugins = nlohmann::ordered_json::object();
  context.plugins["updater"]["endpoints"] = context.updater.endpoints;
  context.plugins["updater"]["pubkey"] = context.updater.pubkey;

  // 2. The default window icon: the page's icon, decoded. A missing or broken
  // icon is no failure; the window and the tray then go without one.
  context.default_window_icon_png = decode_asset(assets, "/icon.png");

  // 3. The package information.
  auto version = parse_semver(context.version);
  if (!version) return err("invalid semantic version \"" + context.version + "\"");
  context.package.name = context.product_name;
  context.package.version = std::move(version).value();
  context.package.authors = "";
  context.package.description = std::string(APP_DESCRIPTION);
  context.package.package_name = "orbilux-desktop";

  // 4. The permission set.
  context.permissions = default_permission_set();

  // 5. The record.
  context.assets = std::move(assets);
  return context;
}

}  // namespace orbilux
