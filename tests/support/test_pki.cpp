#include "test_pki.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace orbilux::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test PKI: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

std::shared_ptr<EVP_PKEY> new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail("EVP_EC_gen");
  return {key, EVP_PKEY_free};
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Passing the issuer lets the authority key identifier extension find the issuer's subject key
  // identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) fail("X509_add_ext");
  X509_EXTENSION_free(ext);
}

std::shared_ptr<X509> new_cert(EVP_PKEY* key, const char* cn, long serial) {
  X509* cert = X509_new();
  if (cert == nullptr) fail("X509_new");
  // A version field of 2 means an X.509 v3 certificate, which the extensions added later need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity starts an hour back and ends seven days ahead, so the certificate is already valid
  // when it is made.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  return {cert, X509_free};
}

}  // namespace

TestPki make_test_pki(const std::vector<std::string>& hosts, const std::filesystem::path& folder) {
  auto ca_key = new_key();
  auto ca = new_cert(ca_key.get(), "Orbilux Test CA", 1);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA's subject key identifier must be in place before the server certificate's authority key
  // identifier (keyid) is added, because that extension reads it.
  add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) fail("X509_sign (CA)");

  TestPki pki;
  pki.server_key = new_key();
  pki.server_cert = new_cert(pki.server_key.get(), "archive.test", 2);
  X509_set_issuer_name(pki.server_cert.get(), X509_get_subject_name(ca.get()));
  std::string san = "IP:127.0.0.1,DNS:localhost";
  for (const auto& h : hosts) san += ",DNS:" + h;
  add_ext(pki.server_cert.get(), ca.get(), NID_subject_alt_name, san);
  add_ext(pki.server_cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(pki.server_cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_ext(pki.server_cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  if (X509_sign(pki.server_cert.get(), ca_key.get(), EVP_sha256()) == 0) fail("X509_sign");

  pki.ca_file = folder / "test-ca.pem";
  FILE* f = std::fopen(pki.ca_file.c_str(), "wb");
  if (f == nullptr || PEM_write_X509(f, ca.get()) != 1) fail("writing the CA file");
  std::fclose(f);
  return pki;
}

}  // namespace orbilux::testing
