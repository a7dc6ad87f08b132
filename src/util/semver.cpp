/*
 * Parses, prints and orders semantic versions. parse_semver walks the text with one shared
 * position: three numbers through parse_number, then an optional '-' list and an optional '+' list
 * through parse_identifiers. Each failure is a message that names the offending character and its
 * position through describe_char. compare_semver orders by the three numbers, then the pre-release
 * list, then the build list, both lists through compare_identifiers.
 */
#include "util/semver.h"

#include <limits>

#include "util/hex.h"

namespace orbilux {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string describe_char(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return "unexpected end of input";
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  std::string shown;
  // Printable ASCII other than space is quoted; a blank, control or non-ASCII byte is shown as
  // hex.
  if (c >= 0x21 && c <= 0x7E) {
    shown = std::string("'") + static_cast<char>(c) + "'";
  } else {
    shown = "byte 0x";
    append_hex_byte(shown, c);
  }
  return "unexpected character " + shown + " at position " + std::to_string(pos);
}

Result<std::uint64_t, std::string> parse_number(std::string_view text, std::size_t& pos, const char* what) {
  const std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    const auto d = static_cast<std::uint64_t>(text[pos] - '0');
    // Checked before multiplying: value * 10 + d fits only when value <= (max - d) / 10, so a
    // 20-digit number fails here instead of wrapping.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      return err("value of " + std::string(what) + " exceeds the largest 64-bit number");
    }
    value = value * 10 + d;
    ++pos;
  }
  // Not one digit was read; the message names what stood there instead, or the end of input.
  if (pos == start) return err(describe_char(text, pos) + " while parsing " + what);
  // Checked after the whole digit run, so "01" fails as a leading zero instead of stopping after
  // the '0'.
  if (pos - start > 1 && text[start] == '0') {
    return err("invalid leading zero in " + std::string(what));
  }
  return value;
}

Result<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, std::size_t& pos,
                                                                bool pre) {
  const char* what = pre ? "pre-release identifier" : "build metadata";
  std::vector<std::string> out;
  while (true) {
    const std::size_t start = pos;
    while (pos < text.size() && is_ident_char(text[pos])) ++pos;
    // Covers "1.0.0-", "a..b" and a trailing dot alike.
    if (pos == start) return err("empty identifier segment in " + std::string(what));
    std::string_view id = text.substr(start, pos - start);
    bool numeric = true;
    for (char c : id) numeric = numeric && is_digit(c);
    // Only numeric pre-release identifiers refuse leading zeros; build metadata keeps "01", and
    // "0a" is alphanumeric and allowed.
    if (pre && numeric && id.size() > 1 && id[0] == '0') {
      return err("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(id);
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      continue;
    }
    return out;
  }
}

bool all_digits(const std::string& s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    int c = 0;
    if (an && bn) {
      // Leading zeros are possible in build metadata: compare by length, then text.
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // Once leading zeros are stripped, the longer digit string is the larger number, so "10"
      // beats "9" without conversion and at any length.
      c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
      // Equal numbers fall back to raw text, so "01" and "1" still differ and only identical
      // versions compare equal.
      if (c == 0) c = a[i].compare(b[i]);
    } else if (an != bn) {
      // A numeric identifier sorts below an alphanumeric one.
      c = an ? -1 : 1;
    } else {
      c = a[i].compare(b[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // All shared identifiers are equal, so the shorter list is lower: "rc" < "rc.1".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

// Writes back exactly the parsed numbers and identifiers, so any text parse_semver accepts prints
// unchanged.
std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
  return s;
}

Result<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return err(std::string("empty string, expected a semver version"));
  SemVer v;
  std::size_t pos = 0;
  // Reads one number and, for major and minor, also consumes the '.' that must follow; it advances
  // the same pos as the rest.
  auto number = [&](std::uint64_t& out, const char* what, bool dot_follows) -> Result<void, std::string> {
    auto n = parse_number(text, pos, what);
    if (!n) return err(std::move(n).error());
    out = n.value();
    if (dot_follows) {
      if (pos >= text.size() || text[pos] != '.') {
        return err(describe_char(text, pos) + " after " + what + ", expected '.'");
      }
      ++pos;
    }
    return Ok{};
  };
  if (auto r = number(v.major, "major version number", true); !r) return err(std::move(r).error());
  if (auto r = number(v.minor, "minor version number", true); !r) return err(std::move(r).error());
  if (auto r = number(v.patch, "patch version number", false); !r) return err(std::move(r).error());
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    auto ids = parse_identifiers(text, pos, true);
    if (!ids) return err(std::move(ids).error());
    v.pre = std::move(ids).value();
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    auto ids = parse_identifiers(text, pos, false);
    if (!ids) return err(std::move(ids).error());
    v.build = std::move(ids).value();
  }
  // Whatever remains, such as a fourth ".0" or a blank, fails here.
  if (pos != text.size()) return err(describe_char(text, pos) + " after the version");
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release sorts below the same version without one: 1.0.0-rc < 1.0.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Build metadata decides last, so 1.0.0+a and 1.0.0+b differ.
  return compare_identifiers(a.build, b.build);
}

std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

}  // namespace orbilux
