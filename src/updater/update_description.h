// The update host's side of the check: the request address built from the
// endpoint template, and the update description it answers with. Pure
// functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"
#include "util/semver.h"
#include "util/strict_json.h"

namespace orbilux {

// What the check fills into an endpoint template.
struct EndpointValues {
  std::string current_version;
  std::string target;       // "linux", "windows"
  std::string arch;         // "x86_64", "aarch64", ... (target_arch.h)
  std::string bundle_type;  // "deb", ..., "unknown"
};

// The template with {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}} filled in (plain or with percent-encoded braces), parsed
// again as an address; fails with the address parser's text.
Result<std::string, std::string> build_endpoint_url(std::string_view templ, const EndpointValues& values);

// Checks that `text` is an absolute https address the HTTPS client can use:
// an update package is never fetched in the clear. Fails with the address
// parser's text, or with a text saying the address must use https.
Result<void, std::string> check_package_address(std::string_view text);

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct UpdateDescription {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Platform key and its package, in the document's order (a repeated key:
  // the last one counts).
  std::vector<std::pair<std::string, PlatformPackage>> platforms;
  bool has_platforms = false;
  std::optional<PlatformPackage> package;  // top-level "url" and "signature"
};

// Reads a parsed JSON document as an update description; fails with the text
// the user sees.
Result<UpdateDescription, std::string> read_update_description(const JsonValue& doc);

// The package for this platform: the first of `keys` present in "platforms",
// or the top-level package when the description has no "platforms".
Result<PlatformPackage, std::string> select_platform_package(const UpdateDescription& desc,
                                                             const std::vector<std::string>& keys);

// The fallback keys tried in order: target-arch-bundle, then target-arch.
std::vector<std::string> platform_fallback_keys(const EndpointValues& values);

// Checks an RFC 3339 date and time ("2026-01-02T03:04:05.6+01:00"); fails
// with a text saying what is wrong.
Result<void, std::string> check_rfc3339(std::string_view text);

}  // namespace orbilux
