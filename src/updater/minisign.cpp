/*
 * Reads minisign key and signature files and checks an update package against them. The configured
 * key and the update's signature both arrive as base64 of the file text. The decode_ functions
 * remove that outer layer, require the result to be UTF-8, and pass the text to the parse_
 * functions. Those split the text into lines and base64-decode the binary lines into fixed-size
 * arrays. verify_update_signature runs decoding, then verify_minisign (key id, package, global
 * signature), and only then compares the trusted comment's version part with the announced
 * version.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "util/base64.h"
#include "util/hex.h"
#include "util/openssl_handles.h"
#include "util/semver.h"
#include "util/utf8.h"

namespace orbilux {
namespace {

// Callers get these texts verbatim, and the tests compare them as exact strings.
constexpr const char* INVALID_ENCODING = "Invalid encoding in minisign data";
constexpr const char* UNSUPPORTED = "This signature algorithm is not supported by this implementation";
constexpr const char* UNEXPECTED = "Unexpected signature algorithm";
constexpr const char* OTHER_KEY = "The signature was created with a different key than the one provided";
constexpr const char* VERIFICATION_FAILED = "The signature verification failed";

// The prefixes are compared byte for byte, including the trailing space, so a line starting
// "untrusted comment:" with no space after it is rejected.
constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";

// Splits at '\n', dropping one '\r' before each break.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // When there is no further break this is npos, and substr(0, npos) then takes the rest as the
    // last line. Empty input yields no lines, which both parsers reject.
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only one '\r' is dropped, so "a\r\r\n" still keeps one '\r' in its line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // One empty line after the final break is the file's end, not a line.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Copies exactly N bytes. Callers rely on the earlier size checks of the decoded line, e.g.
// substr(10, 32) of a key already checked to be 42 bytes.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

// Builds a raw Ed25519 key and verifies the 64 bytes at `sig` over `message` in one call. The
// digest argument is null because Ed25519 has no separate digest. Any OpenSSL failure returns
// false and so reads as a bad signature.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig,
                    std::string_view message) {
  const EvpPkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  const EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Produces the 64 digest bytes that the prehashed form signs. A missing algorithm, or any other
// length, becomes an error text instead of a false verification.
Result<std::string, std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_blake2b512(), nullptr) != 1 || len != 64) {
    return err(std::string("BLAKE2b-512 is not available"));
  }
  return std::string(reinterpret_cast<const char*>(digest), len);
}

// The quoted form of a signature in failure texts: printable ASCII as is,
// anything else escaped, so the text stays valid UTF-8.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // Quote and backslash get a backslash in front of them, so the end of the quoted text stays
    // unambiguous.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Control bytes, DEL and every byte from 0x80 upward become "\x" followed by hex, so no raw
      // non-ASCII byte reaches the text.
      out += "\\x";
      append_hex_byte(out, c);
    }
  }
  return out + "\"";
}

}  // namespace

// A single line is the bare key. Two lines need the untrusted-comment prefix on the first line.
// The key line must decode to 42 bytes: 2 algorithm bytes, 8 key-id bytes and 32 key bytes.
Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  std::string_view key_line;
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].substr(0, UNTRUSTED.size()) == UNTRUSTED) {
    key_line = lines[1];
  } else {
    return err(std::string(INVALID_ENCODING));
  }
  auto bin = base64_decode(key_line);
  if (!bin || bin->size() != 42) return err(std::string(INVALID_ENCODING));
  // Only "Ed" is accepted for keys. Another pair, such as "Eq", gets UNEXPECTED rather than
  // INVALID_ENCODING.
  if (bin->substr(0, 2) != "Ed") return err(std::string(UNEXPECTED));
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bin).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bin).substr(10, 32));
  return key;
}

// Exactly four lines must remain after trailing empty lines are dropped. The signature line
// decodes to 74 bytes (2 algorithm, 8 key id, 64 signature) and the global line to 64 bytes. The
// algorithm is checked only after both lengths pass.
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() != 4 || lines[0].substr(0, UNTRUSTED.size()) != UNTRUSTED ||
      lines[2].substr(0, TRUSTED.size()) != TRUSTED) {
    return err(std::string(INVALID_ENCODING));
  }
  auto bin = base64_decode(lines[1]);
  if (!bin || bin->size() != 74) return err(std::string(INVALID_ENCODING));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return err(std::string(INVALID_ENCODING));
  MinisignSignature sig;
  const std::string_view alg = std::string_view(*bin).substr(0, 2);
  if (alg == "ED") {
    sig.prehashed = true;
  } else if (alg != "Ed") {
    return err(std::string(UNSUPPORTED));
  }
  copy_bytes(sig.key_id, std::string_view(*bin).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*bin).substr(10, 64));
  // Everything after the prefix is kept, tabs included, because the global signature covers these
  // exact bytes.
  sig.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Result<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64_text) {
  auto text = base64_decode(base64_text);
  // The base64 decoder's own error text is passed on unchanged.
  if (!text) return err(std::move(text).error());
  if (!is_well_formed_utf8(*text)) return err(std::string(INVALID_ENCODING));
  return parse_minisign_public_key(*text);
}

Result<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64_text) {
  auto text = base64_decode(base64_text);
  if (!text) return err(std::move(text).error());
  // The failure text quotes the caller's base64 input, and quote keeps that text valid UTF-8.
  if (!is_well_formed_utf8(*text)) {
    return err("The signature " + quote(base64_text) +
               " could not be decoded as base64 text: it must be the contents of the signature "
               "file made when packaging the update, as a string");
  }
  return parse_minisign_signature(*text);
}

Result<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                          std::string_view data) {
  // Key ids are compared first, so a signature from another key reports OTHER_KEY rather than a
  // verification failure.
  if (key.key_id != sig.key_id) return err(std::string(OTHER_KEY));
  bool ok = false;
  // The prehashed form uses the 64 digest bytes as the message. A legacy signature relabelled "ED"
  // therefore fails here.
  if (sig.prehashed) {
    auto digest = blake2b512(data);
    if (!digest) return err(std::move(digest).error());
    ok = ed25519_verify(key.key, sig.signature.data(), *digest);
  } else {
    ok = ed25519_verify(key.key, sig.signature.data(), data);
  }
  if (!ok) return err(std::string(VERIFICATION_FAILED));
  // The trusted comment is bound to this signature by the global signature.
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_message += sig.trusted_comment;
  if (!ed25519_verify(key.key, sig.global_signature.data(), global_message)) {
    return err(std::string(VERIFICATION_FAILED));
  }
  return Ok{};
}

Result<void, std::string> verify_update_signature(std::string_view pubkey_base64,
                                                  std::string_view signature_base64, std::string_view package,
                                                  std::string_view announced_version) {
  auto key = decode_minisign_public_key(pubkey_base64);
  if (!key) return err(std::move(key).error());
  auto sig = decode_minisign_signature(signature_base64);
  if (!sig) return err(std::move(sig).error());
  // The version is read only after the comment has been verified, so unsigned comment text can
  // never pass the version check.
  if (auto r = verify_minisign(*key, *sig, package); !r) return r;

  std::string_view comment = sig->trusted_comment;
  // Walks the tab-separated parts. Only a part that begins with "version:" counts, and only the
  // first such part is compared.
  while (true) {
    const std::size_t tab = comment.find('\t');
    const std::string_view part = comment.substr(0, tab);
    if (part.substr(0, 8) == "version:") {
      const std::string_view signed_version = strip_leading_v(part.substr(8));
      auto a = parse_semver(signed_version);
      auto b = parse_semver(announced_version);
      // Semver comparison applies when both versions parse; otherwise the texts must be equal
      // exactly. The tests expect "2.0.0-rc.1" and "2.0.0+b1" not to match "2.0.0".
      const bool same = a && b ? compare_semver(*a, *b) == 0 : signed_version == announced_version;
      if (!same) {
        return err("The update was signed for version " + std::string(signed_version) +
                   " but the update endpoint announced version " + std::string(announced_version) +
                   ". The endpoint response may have been tampered with to force installing a "
                   "different release.");
      }
      break;
    }
    // A comment with no version part, e.g. "timestamp:1\tfile:p.deb", ends the loop here and is
    // accepted.
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return Ok{};
}

}  // namespace orbilux
