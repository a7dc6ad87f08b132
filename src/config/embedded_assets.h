// The page files compiled into the program (EMBEDDED_ASSETS) and the script
// hashes its content-security policy allows (CSP_SCRIPT_HASHES). The table is
// generated at build time from ui/ (cmake/embed_assets.cmake); the bytes are
// brotli-compressed and live in static storage for the life of the process.
// Plain values and pure functions: callable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbilux {

struct CspScriptHashes {
  // "'sha256-<base64>'" entries of the scripts every page may load ("/app.js").
  std::vector<std::string> all_pages;
  // The hashes of each HTML page's own inline scripts, keyed by the page's path.
  std::map<std::string, std::vector<std::string>, std::less<>> inline_by_page;
};

struct EmbeddedAssets {
  // Brotli data keyed by the path on the application's origin ("/index.html").
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> files;
  CspScriptHashes csp_script_hashes;
};

// The table compiled into this program (defined in the generated source).
EmbeddedAssets embedded_assets();

// Decompresses brotli data; nullopt for data that is not a complete brotli
// stream or that would decode to more than `max_size` bytes.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> data,
                                         std::size_t max_size = 64u << 20);

// The decoded file of `key`, nullopt when the table has no such key.
std::optional<std::string> decode_asset(const EmbeddedAssets& assets, std::string_view key);

}  // namespace orbilux
