// Page serving for the application's own origin: the answer to one request of
// the web view, from the embedded page files. Pure functions over the
// read-only AppContext: call from any thread (the shell's URI scheme handler).
//
// Bodies are decoded on every request rather than cached: the page makes four
// requests per load, decoding all four files takes well under a millisecond,
// and keeping no decoded copy leaves the idle process ~25 KB smaller and free
// of shared mutable state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/app_context.h"

namespace orbilux {

struct AssetAnswer {
  std::string body;
  std::string content_type;
  // Set on HTML answers only: the configured policy with the script-src directive.
  std::optional<std::string> content_security_policy;
};

// `path` as the web view gives it ("/", "", "/app.js", "/index.html/", "/nope").
// Never fails: a trailing "/" is dropped, and the empty path and every path not
// in the table are answered with /index.html.
AssetAnswer serve_asset(const AppContext& context, std::string_view path);

// The key serve_asset answers `path` with ("/index.html" for "/").
std::string resolve_asset_key(const EmbeddedAssets& assets, std::string_view path);

// The Content-Type of a key by its extension; text types carry charset=utf-8.
std::string content_type_for(std::string_view key);

// The policy sent with the HTML page `page_key`: the configured policy followed
// by "; script-src 'self'" and the hashes that apply to that page.
std::string page_content_security_policy(const AppContext& context, std::string_view page_key);

}  // namespace orbilux
