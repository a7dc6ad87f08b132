// OpenSSL's libcrypto and libssl, opened by the first thread that needs them
// instead of linked into the program. Linked, the two libraries sit in the
// loader's global scope and cost ~10 M instructions of symbol lookups and
// relocations before main, which delays the window's first frame; nothing
// here needs them before the first download, cache intake or update check.
// libcurl brings the same two libraries in its own scope when it is opened,
// and opening them by name then returns those same copies: a trust store made
// here is one libcurl's TLS contexts can use.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace orbilux {

// The system's OpenSSL 3 libraries, by the names their packages give them.
inline constexpr const char* LIBCRYPTO_FILE = "libcrypto.so.3";
inline constexpr const char* LIBSSL_FILE = "libssl.so.3";

// The functions of OpenSSL this program calls, looked up in the libraries.
struct OpenSslLibrary {
  // Digests and base64 (libcrypto).
  decltype(&::EVP_sha256) evp_sha256 = nullptr;
  decltype(&::EVP_blake2b512) evp_blake2b512 = nullptr;
  decltype(&::EVP_Digest) evp_digest = nullptr;
  decltype(&::EVP_MD_CTX_new) evp_md_ctx_new = nullptr;
  decltype(&::EVP_MD_CTX_free) evp_md_ctx_free = nullptr;
  decltype(&::EVP_DigestInit_ex) evp_digest_init_ex = nullptr;
  decltype(&::EVP_DigestUpdate) evp_digest_update = nullptr;
  decltype(&::EVP_DigestFinal_ex) evp_digest_final_ex = nullptr;
  decltype(&::EVP_EncodeBlock) evp_encode_block = nullptr;
  // Ed25519 signatures (libcrypto).
  decltype(&::EVP_PKEY_new_raw_public_key) evp_pkey_new_raw_public_key = nullptr;
  decltype(&::EVP_PKEY_free) evp_pkey_free = nullptr;
  decltype(&::EVP_DigestVerifyInit) evp_digest_verify_init = nullptr;
  decltype(&::EVP_DigestVerify) evp_digest_verify = nullptr;
  // Certificates and the trust store (libcrypto).
  decltype(&::PEM_read_X509) pem_read_x509 = nullptr;
  decltype(&::X509_free) x509_free = nullptr;
  decltype(&::X509_STORE_new) x509_store_new = nullptr;
  decltype(&::X509_STORE_free) x509_store_free = nullptr;
  decltype(&::X509_STORE_load_file) x509_store_load_file = nullptr;
  decltype(&::X509_STORE_load_path) x509_store_load_path = nullptr;
  decltype(&::X509_STORE_set_default_paths) x509_store_set_default_paths = nullptr;
  decltype(&::X509_STORE_add_cert) x509_store_add_cert = nullptr;
  decltype(&::ERR_clear_error) err_clear_error = nullptr;
  // A TLS context's trust store (libssl).
  decltype(&::SSL_CTX_set1_cert_store) ssl_ctx_set1_cert_store = nullptr;

  // Why the libraries cannot be used; empty when they can, and then every
  // function above is set.
  std::string error;
  bool ok() const { return error.empty(); }
};

// Opens `crypto_file` and `ssl_file` (names the dynamic loader searches for,
// or paths) and looks up each function in its library. The libraries stay
// open for the rest of the process. On failure `error` says which library and
// which step failed.
OpenSslLibrary open_openssl_library(const char* crypto_file, const char* ssl_file);

// The system's OpenSSL, opened once by the first caller, from any thread. When
// it cannot be opened, the reason is printed once and every caller fails.
const OpenSslLibrary& openssl_library();

}  // namespace orbilux
