/*
 * Produces the quoted SHA-256 source expression a content-security policy uses to allow an inline
 * script, and finds the inline script bodies of a page so they can be hashed. inline_scripts scans
 * a lowercased copy for script tags. It skips tags that has_src_attribute flags and cuts each body
 * from the original text. csp_script_hash folds CR LF to LF, hashes the text and base64-encodes
 * the digest.
 */
#include "config/csp_hash.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "util/base64.h"

namespace orbilux {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool has_src_attribute(std::string_view tag) {
  // Only a "src" preceded by whitespace and followed by optional spaces and '=' counts:
  // "data-src=" is skipped and "src = 'x'" is taken.
  for (size_t at = tag.find("src"); at != std::string_view::npos; at = tag.find("src", at + 1)) {
    if (at == 0 || !is_space(tag[at - 1])) continue;
    size_t after = at + 3;
    while (after < tag.size() && is_space(tag[after])) ++after;
    if (after < tag.size() && tag[after] == '=') return true;
  }
  return false;
}

}  // namespace

std::string csp_script_hash(std::string_view script) {
  std::string text;
  text.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    // A CR is dropped only when an LF follows it, so "x\r\r\ny" hashes as "x\r\ny".
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    text.push_back(script[i]);
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // The 32-byte digest gives 44 base64 characters; with the 9 wrapping characters that makes 53.
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<char*>(digest), SHA256_DIGEST_LENGTH)) +
         "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::string low(html);
  // Bytewise tolower keeps the length, so offsets found in low index the same bytes of html, from
  // which bodies are cut with their case kept.
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<std::string> scripts;
  size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const size_t name_end = pos + 7;
    // "<scripts>" or "<script-x>" is another element.
    if (name_end < low.size() && low[name_end] != '>' && low[name_end] != '/' && !is_space(low[name_end])) {
      pos = name_end;
      continue;
    }
    const size_t tag_end = low.find('>', name_end);
    // An unclosed tag or an unclosed script ends the scan, and nothing after it is returned.
    if (tag_end == std::string::npos) break;
    const size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string_view tag = std::string_view(low).substr(pos, tag_end - pos);
    if (!has_src_attribute(tag)) scripts.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return scripts;
}

}  // namespace orbilux
