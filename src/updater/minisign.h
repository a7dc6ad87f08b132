// minisign public keys and signatures, and the check of an update package
// against them (Ed25519 through OpenSSL; the prehashed form signs the
// package's BLAKE2b-512 digest, the legacy form the package itself).
// Pure functions over their arguments: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orbilux {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Parses the text of a public-key file ("untrusted comment: ..." and the key
// line) or the bare key line.
Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Parses the text of a signature file: untrusted comment, signature, trusted
// comment, global signature.
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// The configured key and an update's signature are base64 of those files.
Result<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64_text);
Result<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64_text);

// Verifies `data` and the trusted comment against the key.
Result<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                          std::string_view data);

// The whole check of a downloaded package: decode both, verify, then the
// trusted comment's "version:" part (when present) must name
// `announced_version`.
Result<void, std::string> verify_update_signature(std::string_view pubkey_base64,
                                                  std::string_view signature_base64, std::string_view package,
                                                  std::string_view announced_version);

}  // namespace orbilux
