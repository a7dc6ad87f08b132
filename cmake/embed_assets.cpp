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

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/csp_hash.h"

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
      out << (j % 20 == 0 ? "\n    " : " ")
          << static_cast<unsigned>(static_cast<unsigned char>(compressed[j])) << ",";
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
      out << "  assets.csp_script_hashes.all_pages.push_back("
          << quoted(orbilux::csp_script_hash(input.bytes)) << ");\n";
    }
  }
  for (const Input& input : inputs) {
    if (!ends_with(input.key, ".html")) continue;
    out << "  assets.csp_script_hashes.inline_by_page[" << quoted(input.key) << "] = {";
    const char* sep = "";
    for (const std::string& script : orbilux::inline_scripts(input.bytes)) {
      out << sep << quoted(orbilux::csp_script_hash(script));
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
