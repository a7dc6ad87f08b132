#include "util/openssl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace orbilux {

OpenSslLibrary open_openssl_library(const char* crypto_file, const char* ssl_file) {
  OpenSslLibrary lib;
  bool failed = false;
  // `name` is how the error calls the library.
  auto open = [&](const char* file, const char* name) -> void* {
    if (failed) return nullptr;
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      failed = true;
      lib.error = std::string(name) + " could not be loaded: " + (why != nullptr ? why : file);
    }
    return handle;
  };
  auto find = [&](void* handle, const char* file, const char* name, auto& function, const char* symbol) {
    if (failed) return;
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, symbol));
    if (function == nullptr) {
      failed = true;
      lib.error = std::string(name) + " has no function " + symbol + " (" + file + ")";
    }
  };

  void* crypto = open(crypto_file, "libcrypto");
  auto in_crypto = [&](auto& function, const char* symbol) {
    find(crypto, crypto_file, "libcrypto", function, symbol);
  };
  in_crypto(lib.evp_sha256, "EVP_sha256");
  in_crypto(lib.evp_blake2b512, "EVP_blake2b512");
  in_crypto(lib.evp_digest, "EVP_Digest");
  in_crypto(lib.evp_md_ctx_new, "EVP_MD_CTX_new");
  in_crypto(lib.evp_md_ctx_free, "EVP_MD_CTX_free");
  in_crypto(lib.evp_digest_init_ex, "EVP_DigestInit_ex");
  in_crypto(lib.evp_digest_update, "EVP_DigestUpdate");
  in_crypto(lib.evp_digest_final_ex, "EVP_DigestFinal_ex");
  in_crypto(lib.evp_encode_block, "EVP_EncodeBlock");
  in_crypto(lib.evp_pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
  in_crypto(lib.evp_pkey_free, "EVP_PKEY_free");
  in_crypto(lib.evp_digest_verify_init, "EVP_DigestVerifyInit");
  in_crypto(lib.evp_digest_verify, "EVP_DigestVerify");
  in_crypto(lib.pem_read_x509, "PEM_read_X509");
  in_crypto(lib.x509_free, "X509_free");
  in_crypto(lib.x509_store_new, "X509_STORE_new");
  in_crypto(lib.x509_store_free, "X509_STORE_free");
  in_crypto(lib.x509_store_load_file, "X509_STORE_load_file");
  in_crypto(lib.x509_store_load_path, "X509_STORE_load_path");
  in_crypto(lib.x509_store_set_default_paths, "X509_STORE_set_default_paths");
  in_crypto(lib.x509_store_add_cert, "X509_STORE_add_cert");
  in_crypto(lib.err_clear_error, "ERR_clear_error");

  void* ssl = open(ssl_file, "libssl");
  find(ssl, ssl_file, "libssl", lib.ssl_ctx_set1_cert_store, "SSL_CTX_set1_cert_store");

  if (failed) return OpenSslLibrary{.error = lib.error};
  return lib;
}

const OpenSslLibrary& openssl_library() {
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
