// Build-time generator of the embedded page files.
//
//   orbilux_embed_assets OUT.cpp /key=path [/key=path ...]
//
// Writes OUT.cpp defining orbilux::embedded_assets(): every file compressed
// with brotli and keyed by its path on the application's origin, plus the
// script hashes the served pages' policy needs: each ".js" file is a script of
// every page, each ".html" file gets the hashes of its inline scripts. A hash
// is taken over the text with CR LF replaced by LF, as browsers hash it.
// Runs on the build machine only; any failure ends with a message and status 1.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Input {
  std::string key;
  std::string path;
  std::string bytes;
};

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool brotli_compress(const std::string& in, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;  // zero only for absurd sizes; the page files are small
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

std::string crlf_to_lf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string csp_hash(const std::string& script) {
  const std::string text = crlf_to_lf(script);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The bodies of the page's <script> elements that have no src attribute. The
// pages are our own, so a plain scan of the tags is enough.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string low = lower(html);
  size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string tag = low.substr(pos, tag_end - pos);
    bool has_src = false;
    for (size_t at = tag.find("src"); at != std::string::npos; at = tag.find("src", at + 1)) {
      const bool starts = std::isspace(static_cast<unsigned char>(tag[at - 1]));
      size_t after = at + 3;
      while (after < tag.size() && std::isspace(static_cast<unsigned char>(tag[after]))) ++after;
      if (starts && after < tag.size() && tag[after] == '=') has_src = true;
    }
    if (!has_src) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return scripts;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: orbilux_embed_assets OUT.cpp /key=path...\n";
    return 1;
  }
  std::vector<Input> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || arg.empty() || arg[0] != '/') {
      std::cerr << "orbilux_embed_assets: bad argument " << arg << "\n";
      return 1;
    }
    Input input{arg.substr(0, eq), arg.substr(eq + 1), {}};
    if (!read_file(input.path, input.bytes)) {
      std::cerr << "orbilux_embed_assets: cannot read " << input.path << "\n";
      return 1;
    }
    inputs.push_back(std::move(input));
  }

  std::ostringstream out;
  out << "// Generated at build time by orbilux_embed_assets from ui/; do not edit.\n"
      << "#include \"config/embedded_assets.h\"\n\n"
      << "namespace orbilux {\nnamespace {\n";
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string compressed;
    if (!brotli_compress(inputs[i].bytes, compressed)) {
      std::cerr << "orbilux_embed_assets: brotli failed for " << inputs[i].path << "\n";
      return 1;
    }
    out << "// " << inputs[i].key << ": " << inputs[i].bytes.size() << " bytes, " << compressed.size()
        << " compressed\n"
        << "const std::uint8_t kAsset" << i << "[] = {";
    for (size_t j = 0; j < compressed.size(); ++j) {
      out << (j % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(compressed[j]))
          << ",";
    }
    out << "\n};\n";
  }
  out << "}  // namespace\n\nEmbeddedAssets embedded_assets() {\n  EmbeddedAssets assets;\n";
  for (size_t i = 0; i < inputs.size(); ++i) {
    out << "  assets.files.emplace(" << quoted(inputs[i].key) << ", std::span<const std::uint8_t>(kAsset" << i
        << "));\n";
  }
  for (const Input& input : inputs) {
    if (ends_with(input.key, ".js")) {
      out << "  assets.csp_script_hashes.all_pages.push_back(" << quoted(csp_hash(input.bytes)) << ");\n";
    }
  }
  for (const Input& input : inputs) {
    if (!ends_with(input.key, ".html")) continue;
    out << "  assets.csp_script_hashes.inline_by_page[" << quoted(input.key) << "] = {";
    const char* sep = "";
    for (const std::string& script : inline_scripts(input.bytes)) {
      out << sep << quoted(csp_hash(script));
      sep = ", ";
    }
    out << "};\n";
  }
  out << "  return assets;\n}\n\n}  // namespace orbilux\n";

  // Written through a temporary name so an interrupted build never leaves half a file.
  const std::string target = argv[1];
  const std::string temp = target + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "orbilux_embed_assets: cannot write " << temp << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    std::cerr << "orbilux_embed_assets: cannot rename to " << target << "\n";
    return 1;
  }
  return 0;
}
