// Fuzzes the minisign readers: the input is tried as a key file, a signature
// file, and (as base64 text) as the configured key and an update's signature
// in the whole check against a fixed package. No crash; every failure has a
// text; nothing random verifies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto key = orbilux::parse_minisign_public_key(input);
  if (!key && key.error().empty()) std::abort();
  auto sig = orbilux::parse_minisign_signature(input);
  if (!sig && sig.error().empty()) std::abort();
  if (key && sig) {
    // A parsed pair over data it was not made for never verifies.
    if (orbilux::verify_minisign(*key, *sig, input).ok()) std::abort();
  }
  // A fixed, valid key (made by the minisign tool); the input as the signature.
  static const std::string KEY =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUI0OEZCQjNBNDE3NDkxRApSV1FkU1Jla3MvdElHNlFDV2VSZD"
      "MxbERv"
      "Z2NwWU9WNzU5YVRJUloyRzN5eER3RTV6NHRLUXYrYQo=";
  auto r = orbilux::verify_update_signature(KEY, input, "package", "2.0.0");
  if (r.ok() || r.error().empty()) std::abort();
  auto k = orbilux::decode_minisign_public_key(input);
  if (!k && k.error().empty()) std::abort();
  return 0;
}
