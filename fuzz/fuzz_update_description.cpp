// Fuzzes the update host's answer as the check reads it: strict JSON, then the
// update description and the platform choice. No crash; a description that is
// read has a version that prints and parses back to itself, and whatever
// package it yields has an address the client accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/update_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto json = orbilux::parse_strict(body);
  if (!json) return 0;
  auto desc = orbilux::read_update_description(*json);
  if (!desc) {
    if (desc.error().empty()) std::abort();
    return 0;
  }
  const std::string text = desc->version.to_string();
  auto again = orbilux::parse_semver(text);
  if (!again || orbilux::compare_semver(*again, desc->version) != 0) std::abort();
  if (desc->has_platforms == desc->package.has_value()) std::abort();
  auto package = orbilux::select_platform_package(*desc, {"linux-x86_64-deb", "linux-x86_64"});
  if (package && !orbilux::check_package_address(package->url).ok()) std::abort();
  return 0;
}
