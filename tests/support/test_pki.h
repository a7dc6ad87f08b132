// A throw-away certificate authority and a server certificate for the local
// test archive, made with OpenSSL at test time. Test code only.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orbilux::testing {

struct TestPki {
  std::shared_ptr<EVP_PKEY> server_key;
  std::shared_ptr<X509> server_cert;
  std::filesystem::path ca_file;  // the CA certificate as PEM, for HttpClientConfig::extra_ca_file
};

// Makes a CA and a server certificate for `hosts` (DNS names) and 127.0.0.1,
// writing the CA's PEM into `folder`. Aborts the test process on failure.
TestPki make_test_pki(const std::vector<std::string>& hosts, const std::filesystem::path& folder);

}  // namespace orbilux::testing
