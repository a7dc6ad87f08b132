#include "config/app_context.h"

#include <charconv>

#include "orbilux/build_config.h"

namespace orbilux {
namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  size_t run = 0;
  for (char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') {
      ++run;
    } else {
      return false;
    }
  }
  return run != 0;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const std::string bad = "invalid semantic version \"" + std::string(text) + "\"";
  SemanticVersion v;
  std::string_view core = text;
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build)) return err(bad);
    core = core.substr(0, plus);
  }
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) return err(bad);
    core = core.substr(0, dash);
  }
  const size_t dot1 = core.find('.');
  const size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || !parse_number(core.substr(0, dot1), v.major) ||
      !parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(core.substr(dot2 + 1), v.patch)) {
    return err(bad);
  }
  return v;
}

Result<AppContext, std::string> build_app_context(EmbeddedAssets assets) {
  AppContext context;

  // 1. The configuration.
  context.product_name = "Orbilux";
  context.version = build::kVersion;
  context.identifier = "com.velmor.orbilux";
  context.windows.emplace_back();
  context.global_bridge = true;
  context.updater.endpoints = {build::kUpdateEndpoint};
  context.updater.pubkey = build::kUpdaterPublicKey;
  context.plugins = nlohmann::ordered_json::object();
  context.plugins["updater"]["endpoints"] = context.updater.endpoints;
  context.plugins["updater"]["pubkey"] = context.updater.pubkey;

  // 2. The default window icon: the page's icon, decoded. A missing or broken
  // icon is no failure; the window and the tray then go without one.
  context.default_window_icon_png = decode_asset(assets, "/icon.png");

  // 3. The package information.
  auto version = parse_semantic_version(context.version);
  if (!version) return err(std::move(version).error());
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
