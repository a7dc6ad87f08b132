// Test helpers shared by the configuration tests: the ui/ files of the source
// tree and OpenSSL's SHA-256 and base64, independent of the code under test.
#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <string>

#include "test_files.h"

namespace orbilux::config_test {

inline std::string read_ui_file(const std::string& name) {
  return testing::read_file(std::filesystem::path(ORBILUX_SOURCE_DIR) / "ui" / name);
}

inline std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char text[2 * EVP_MAX_MD_SIZE];
  const int n = EVP_EncodeBlock(text, digest, static_cast<int>(size));
  return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

inline std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

}  // namespace orbilux::config_test
