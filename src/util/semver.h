// Semantic versions (semver.org 2.0.0): the program's own version, and in the
// update exchange the running version, the offered one and the one a signature
// names. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orbilux {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order
  std::vector<std::string> build;  // build-metadata identifiers, in order

  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

// Parses exactly one version: no surrounding blanks, no leading "v", no
// leading zeros in numbers. Fails with a text that says what was wrong where.
Result<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: major, minor, patch numerically; a pre-release sorts below the
// same version without one, identifiers compared one by one (numeric ones
// numerically and below alphanumeric ones, a shorter list lower when all
// shared ones are equal); then build metadata the same way, so that only
// identical versions compare equal. Negative, zero or positive.
int compare_semver(const SemVer& a, const SemVer& b);

// `text` without its leading 'v' characters.
std::string_view strip_leading_v(std::string_view text);

}  // namespace orbilux
