// The lazily opened OpenSSL: a library that is missing or lacks a function is
// refused with its reason; the system's libcrypto and libssl are opened with
// every function found, and the functions are the ones their names say (known
// answers for the digests, base64 and Ed25519; a trust store that a TLS
// context made by the linked OpenSSL takes).
#include "util/openssl_library.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_files.h"
#include "test_pki.h"
#include "util/hex.h"
#include "util/openssl_handles.h"

namespace orbilux {
namespace {

// Lower-case hex of a digest, at the size EVP_Digest reports.
std::string hex(const unsigned char* bytes, unsigned int size) { return hex_text(bytes, size); }

// Turns hex text into bytes, two digits at a time; std::stoi reads each pair in base 16, and a
// last digit without a partner is dropped.
std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(OpenSslLibrary, RefusesWhatItCannotUseWithTheReason) {
  struct Case {
    const char* crypto_file;
    const char* ssl_file;
    const char* error_starts;
  };
  // Each case fails at a different step: libcrypto is not found, libssl is not found, a library is
  // found without the first libcrypto function, or libcrypto is opened in libssl's place, which
  // passes every libcrypto lookup and fails only the libssl one.
  const Case cases[] = {
      {"liborbilux-no-such-library.so.0", LIBSSL_FILE,
       "libcrypto could not be loaded: liborbilux-no-such-library.so.0"},
      {LIBCRYPTO_FILE, "liborbilux-no-such-library.so.0",
       "libssl could not be loaded: liborbilux-no-such-library.so.0"},
      {"libz.so.1", LIBSSL_FILE, "libcrypto has no function EVP_sha256 (libz.so.1)"},
      // libssl's function is not in libcrypto.
      {LIBCRYPTO_FILE, LIBCRYPTO_FILE, "libssl has no function SSL_CTX_set1_cert_store (libcrypto.so.3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crypto_file) + " " + c.ssl_file);
    const OpenSslLibrary lib = open_openssl_library(c.crypto_file, c.ssl_file);
    EXPECT_FALSE(lib.ok());
    // rfind at position 0 matches the text only as a prefix, so anything after it is not checked.
    EXPECT_EQ(lib.error.rfind(c.error_starts, 0), 0u) << lib.error;
    // Nothing of a refused library is left to call.
    EXPECT_EQ(lib.evp_sha256, nullptr);
    EXPECT_EQ(lib.ssl_ctx_set1_cert_store, nullptr);
  }
}

TEST(OpenSslLibrary, OpensTheSystemsLibrariesWithEveryFunction) {
  const OpenSslLibrary& ssl = openssl_library();
  ASSERT_TRUE(ssl.ok()) << ssl.error;
  EXPECT_EQ(&ssl, &openssl_library());  // opened once
  // All 23 functions of the table, in their declared order, must have a found address.
  for (const void* f : {reinterpret_cast<const void*>(ssl.evp_sha256),
                        reinterpret_cast<const void*>(ssl.evp_blake2b512),
                        reinterpret_cast<const void*>(ssl.evp_digest),
                        reinterpret_cast<const void*>(ssl.evp_md_ctx_new),
                        reinterpret_cast<const void*>(ssl.evp_md_ctx_free),
                        reinterpret_cast<const void*>(ssl.evp_digest_init_ex),
                        reinterpret_cast<const void*>(ssl.evp_digest_update),
                        reinterpret_cast<const void*>(ssl.evp_digest_final_ex),
                        reinterpret_cast<const void*>(ssl.evp_encode_block),
                        reinterpret_cast<const void*>(ssl.evp_pkey_new_raw_public_key),
                        reinterpret_cast<const void*>(ssl.evp_pkey_free),
                        reinterpret_cast<const void*>(ssl.evp_digest_verify_init),
                        reinterpret_cast<const void*>(ssl.evp_digest_verify),
                        reinterpret_cast<const void*>(ssl.pem_read_x509),
                        reinterpret_cast<const void*>(ssl.x509_free),
                        reinterpret_cast<const void*>(ssl.x509_store_new),
                        reinterpret_cast<const void*>(ssl.x509_store_free),
                        reinterpret_cast<const void*>(ssl.x509_store_load_file),
                        reinterpret_cast<const void*>(ssl.x509_store_load_path),
                        reinterpret_cast<const void*>(ssl.x509_store_set_default_paths),
                        reinterpret_cast<const void*>(ssl.x509_store_add_cert),
                        reinterpret_cast<const void*>(ssl.err_clear_error),
                        reinterpret_cast<const void*>(ssl.ssl_ctx_set1_cert_store)}) {
    EXPECT_NE(f, nullptr);
  }
}

// Run alone in its process (one test per process), so that these threads are
// the first callers.
TEST(OpenSslLibraryConcurrency, ThreadsOpeningAtOnceShareOneTable) {
  // Eight threads race into openssl_library; each records the address it got and a hex SHA-256 of
  // "abc" made from that table.
  constexpr int THREADS = 8;
  std::array<const OpenSslLibrary*, THREADS> seen{};
  std::array<std::string, THREADS> digests;
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    // Each thread writes only its own slot of seen and digests, so the arrays need no lock; the
    // joins make the writes visible.
    threads.emplace_back([&, i] {
      const OpenSslLibrary& ssl = openssl_library();
      seen[i] = &ssl;
      if (!ssl.ok()) return;
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int size = 0;
      // The digest is kept only when EVP_Digest returns 1, so a failure shows as an empty text
      // that cannot match.
      if (ssl.evp_digest("abc", 3, digest, &size, ssl.evp_sha256(), nullptr) == 1)
        digests[i] = hex(digest, size);
    });
  }
  for (std::thread& t : threads) t.join();
  // Checked after the joins: every thread must have seen this one table and got the same digest.
  ASSERT_TRUE(openssl_library().ok()) << openssl_library().error;
  for (int i = 0; i < THREADS; ++i) {
    EXPECT_EQ(seen[i], &openssl_library());
    EXPECT_EQ(digests[i], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
}

// One-shot and streamed SHA-256, base64 of that digest, and BLAKE2b-512, all of "abc", checked
// against fixed answers.
TEST(OpenSslLibrary, DigestsAndBase64GiveTheKnownAnswers) {
  const OpenSslLibrary& ssl = openssl_library();
  ASSERT_TRUE(ssl.ok()) << ssl.error;
  const std::string_view abc = "abc";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;

  ASSERT_EQ(ssl.evp_digest(abc.data(), abc.size(), digest, &size, ssl.evp_sha256(), nullptr), 1);
  EXPECT_EQ(hex(digest, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Base64 writes four characters for each three bytes, rounded up, plus a NUL; the 32-byte
  // SHA-256 gives 4 * 11 = 44 characters.
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  // EVP_EncodeBlock returns the character count without the NUL, which sizes the string.
  const int n = ssl.evp_encode_block(b64, digest, static_cast<int>(size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)),
            "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");

  // The same digest in two pieces.
  const EvpMdCtxPtr ctx(ssl.evp_md_ctx_new());
  // The owner frees the context through the linked EVP_MD_CTX_free on every way out, a failed
  // ASSERT included.
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ssl.evp_digest_init_ex(ctx.get(), ssl.evp_sha256(), nullptr), 1);
  ASSERT_EQ(ssl.evp_digest_update(ctx.get(), "a", 1), 1);
  ASSERT_EQ(ssl.evp_digest_update(ctx.get(), "bc", 2), 1);
  // size is reset, so the final call must set it itself rather than leave the one-shot value in
  // place.
  size = 0;
  ASSERT_EQ(ssl.evp_digest_final_ex(ctx.get(), digest, &size), 1);
  EXPECT_EQ(hex(digest, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  ASSERT_EQ(ssl.evp_digest(abc.data(), abc.size(), digest, &size, ssl.evp_blake2b512(), nullptr), 1);
  EXPECT_EQ(hex(digest, size),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// Ed25519 through the looked-up functions: the known key and signature verify, while a changed
// message or a signature with one flipped bit does not.
TEST(OpenSslLibrary, VerifiesEd25519Signatures) {
  const OpenSslLibrary& ssl = openssl_library();
  ASSERT_TRUE(ssl.ok()) << ssl.error;
  // The first test vector of RFC 8032 (an empty message).
  const std::string key = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string signature = unhex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd"
      "25bf5f0595bbe24655141438e7a100b");
  const EvpPkeyPtr pkey(ssl.evp_pkey_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  ASSERT_NE(pkey, nullptr);
  // Ed25519 is checked in one call over the whole message, so init gets no digest; a return of 1
  // means the signature holds.
  auto verify = [&](const std::string& sig, std::string_view message) {
    const EvpMdCtxPtr ctx(ssl.evp_md_ctx_new());
    if (!ctx || ssl.evp_digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
      return false;
    return ssl.evp_digest_verify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  };
  EXPECT_TRUE(verify(signature, ""));
  EXPECT_FALSE(verify(signature, "x"));
  std::string flipped = signature;
  // Flipping the low bit of byte 10 keeps the length, so only the check itself can refuse the
  // signature.
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  EXPECT_FALSE(verify(flipped, ""));
  // The failed verifications may leave entries on this thread's OpenSSL error queue; clearing it
  // keeps them from the tests that follow.
  ssl.err_clear_error();
}

TEST(OpenSslLibrary, MakesATrustStoreThatATlsContextTakes) {
  const OpenSslLibrary& ssl = openssl_library();
  ASSERT_TRUE(ssl.ok()) << ssl.error;
  const testing::TempDir dir;
  const testing::TestPki pki = testing::make_test_pki({"archive.test"}, dir.path());

  FILE* f = std::fopen(pki.ca_file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const X509Ptr ca(ssl.pem_read_x509(f, nullptr, nullptr, nullptr));
  // The second read must find nothing, so the file holds exactly one certificate; its failure
  // leaves an error that is cleared below.
  const X509Ptr past_the_end(ssl.pem_read_x509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(past_the_end, nullptr);
  ssl.err_clear_error();

  // The server certificate verifies against a store with the CA, added or
  // loaded from its file, and not against an empty one.
  const X509StorePtr added(ssl.x509_store_new());
  ASSERT_NE(added, nullptr);
  // X509_STORE_add_cert takes its own reference, so ca still frees its certificate.
  ASSERT_EQ(ssl.x509_store_add_cert(added.get(), ca.get()), 1);
  const X509StorePtr loaded(ssl.x509_store_new());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(ssl.x509_store_load_file(loaded.get(), pki.ca_file.c_str()), 1);
  const X509StorePtr empty(ssl.x509_store_new());
  ASSERT_NE(empty, nullptr);
  // A file that does not exist fails to load and leaves the store empty, which is the case that
  // must not verify.
  EXPECT_NE(ssl.x509_store_load_file(empty.get(), (dir.path() / "no-such-ca.pem").c_str()), 1);
  ssl.err_clear_error();
  // The linked X509_STORE_CTX functions verify against stores made by the looked-up ones, and the
  // context is freed on both outcomes.
  auto verifies = [&](X509_STORE* with) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    const bool ok = ctx != nullptr && X509_STORE_CTX_init(ctx, with, pki.server_cert.get(), nullptr) == 1 &&
                    X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    return ok;
  };
  EXPECT_TRUE(verifies(added.get()));
  EXPECT_TRUE(verifies(loaded.get()));
  EXPECT_FALSE(verifies(empty.get()));
  ssl.err_clear_error();

  // The store is one a TLS context of the linked OpenSSL (as libcurl's are) takes.
  SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(tls, nullptr);
  // set1 takes its own reference to the store, so the context and the store's owner each release
  // one.
  ssl.ssl_ctx_set1_cert_store(tls, added.get());
  EXPECT_EQ(SSL_CTX_get_cert_store(tls), added.get());
  SSL_CTX_free(tls);
}

}  // namespace
}  // namespace orbilux
