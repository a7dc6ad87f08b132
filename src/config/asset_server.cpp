/*
 * Answers one web-view request from the embedded files. resolve_asset_key maps the path to a table
 * key, falling back to /index.html. serve_asset decodes that file and picks a type from its
 * extension, and for HTML pages it adds the policy built by page_content_security_policy.
 */
#include "config/asset_server.h"

namespace orbilux {
namespace {

constexpr std::string_view INDEX = "/index.html";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string resolve_asset_key(const EmbeddedAssets& assets, std::string_view path) {
  // Only one trailing slash goes, so "/app.js/" becomes "/app.js" and "//" becomes "/", which is
  // not in the table and yields /index.html; a path without a leading slash gets one.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::string(INDEX);
  std::string key;
  if (path.front() != '/') key = "/";
  key += path;
  return assets.files.contains(key) ? key : std::string(INDEX);
}

std::string content_type_for(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html; charset=utf-8";
  if (ends_with(key, ".css")) return "text/css; charset=utf-8";
  if (ends_with(key, ".js")) return "text/javascript; charset=utf-8";
  if (ends_with(key, ".png")) return "image/png";
  return "application/octet-stream";
}

std::string page_content_security_policy(const AppContext& context, std::string_view page_key) {
  std::string policy = context.security.csp;
  policy += "; script-src 'self'";
  const CspScriptHashes& hashes = context.assets.csp_script_hashes;
  // Hashes for every page come first, then those listed for this page key only.
  for (const std::string& hash : hashes.all_pages) policy += " " + hash;
  if (const auto it = hashes.inline_by_page.find(page_key); it != hashes.inline_by_page.end()) {
    for (const std::string& hash : it->second) policy += " " + hash;
  }
  return policy;
}

AssetAnswer serve_asset(const AppContext& context, std::string_view path) {
  const std::string key = resolve_asset_key(context.assets, path);
  AssetAnswer answer;
  // The table is compiled in and checked by the tests, so decoding cannot fail
  // in a built program; an empty body is the answer should it ever.
  answer.body = decode_asset(context.assets, key).value_or(std::string());
  answer.content_type = content_type_for(key);
  if (ends_with(key, ".html")) answer.content_security_policy = page_content_security_policy(context, key);
  return answer;
}

}  // namespace orbilux
