/*
 * Fills the table of OpenSSL functions: libcrypto first, one symbol after another, then libssl for
 * its single function. It returns either the whole table or a table that holds only the error.
 * openssl_library keeps the result of one such call in a function-local static.
 */
#include "util/openssl_library.h"

#include <cstdio>

#include "util/opened_library.h"

namespace orbilux {

OpenSslLibrary open_openssl_library(const char* crypto_file, const char* ssl_file) {
  OpenSslLibrary lib;
  OpenedLibrary crypto(crypto_file, "libcrypto");
  crypto.find(lib.evp_sha256, "EVP_sha256");
  crypto.find(lib.evp_blake2b512, "EVP_blake2b512");
  crypto.find(lib.evp_digest, "EVP_Digest");
  crypto.find(lib.evp_md_ctx_new, "EVP_MD_CTX_new");
  crypto.find(lib.evp_md_ctx_free, "EVP_MD_CTX_free");
  crypto.find(lib.evp_digest_init_ex, "EVP_DigestInit_ex");
  crypto.find(lib.evp_digest_update, "EVP_DigestUpdate");
  crypto.find(lib.evp_digest_final_ex, "EVP_DigestFinal_ex");
  crypto.find(lib.evp_encode_block, "EVP_EncodeBlock");
  crypto.find(lib.evp_pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
  crypto.find(lib.evp_pkey_free, "EVP_PKEY_free");
  crypto.find(lib.evp_digest_verify_init, "EVP_DigestVerifyInit");
  crypto.find(lib.evp_digest_verify, "EVP_DigestVerify");
  crypto.find(lib.pem_read_x509, "PEM_read_X509");
  crypto.find(lib.x509_free, "X509_free");
  crypto.find(lib.x509_store_new, "X509_STORE_new");
  crypto.find(lib.x509_store_free, "X509_STORE_free");
  crypto.find(lib.x509_store_load_file, "X509_STORE_load_file");
  crypto.find(lib.x509_store_load_path, "X509_STORE_load_path");
  crypto.find(lib.x509_store_set_default_paths, "X509_STORE_set_default_paths");
  crypto.find(lib.x509_store_add_cert, "X509_STORE_add_cert");
  crypto.find(lib.err_clear_error, "ERR_clear_error");

  // A fresh struct carries only the error, so no address found before the failure is handed out.
  // The OpenedLibrary objects have no destructor that closes their handles, so the addresses found
  // stay valid after they go out of scope.
  if (!crypto.ok()) return OpenSslLibrary{.error = crypto.error()};

  // libssl only once libcrypto is whole: the error names the first failure.
  OpenedLibrary ssl(ssl_file, "libssl");
  ssl.find(lib.ssl_ctx_set1_cert_store, "SSL_CTX_set1_cert_store");
  if (!ssl.ok()) return OpenSslLibrary{.error = ssl.error()};
  return lib;
}

const OpenSslLibrary& openssl_library() {
  // The language runs this initializer once; threads calling at the same time wait for it, and a
  // failed result is kept as well, so the message prints only once.
  static const OpenSslLibrary library = [] {
    OpenSslLibrary opened = open_openssl_library(LIBCRYPTO_FILE, LIBSSL_FILE);
    if (!opened.ok()) {
      std::fprintf(stderr, "Orbilux: %s\n", opened.error.c_str());
      std::fflush(stderr);
    }
    return opened;
  }();
  return library;
}

}  // namespace orbilux
