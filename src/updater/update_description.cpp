/*
 * Turns the endpoint template into a request address, reads the host's JSON answer into an
 * UpdateDescription, and picks the package for this platform. build_endpoint_url fills in the
 * placeholders and round-trips the result through libcurl's address parser.
 * read_update_description looks up members with find_member and checks each package with
 * read_package and check_package_address. It then stores either the per-platform list or the
 * single top-level package. select_platform_package relies on that either-or, trying the keys from
 * platform_fallback_keys in order.
 */
#include "updater/update_description.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>

#include "platform/curl_handles.h"
#include "util/hex.h"

namespace orbilux {
namespace {

// Resumes the search after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again, and the loop always ends.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

// Percent-encodes control bytes, DEL, every byte above it and '+', and passes all else through.
// Only the version is encoded: target, arch and bundle_type go in as they are.
std::string encode_version(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    if (c < 0x20 || c == '+' || c >= 0x7F) {
      out += '%';
      append_hex_byte(out, c, true);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// CURLU_NON_SUPPORT_SCHEME lets addresses with schemes libcurl does not handle still parse, so
// check_package_address can refuse them with its own https text rather than a parser error.
Result<CurlUrlPtr, std::string> parse_url(std::string_view text) {
  CurlUrlPtr h(curl_url());
  if (!h) return err(std::string("out of memory"));
  // A NUL byte would cut the address short without the parser seeing it.
  if (text.find('\0') != std::string_view::npos) return err(std::string("Malformed input to a URL function"));
  // curl_url_set takes a NUL-terminated string, hence the copy of the view.
  const std::string copy(text);
  const CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  return h;
}

// Scans every member and keeps the last match, so a repeated key counts by its last value. Returns
// nullptr when the key is absent.
const JsonValue* find_member(const JsonValue& obj, std::string_view key) {
  const JsonValue* found = nullptr;
  for (const auto& m : obj.members()) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

// Null and missing count alike as not set. url is checked before signature, so an entry lacking
// both reports url.
Result<PlatformPackage, std::string> read_package(const JsonValue& obj) {
  PlatformPackage p;
  const JsonValue* url = find_member(obj, "url");
  if (url == nullptr || url->is_null())
    return err(std::string("the `url` field was not set on the updater response"));
  if (!url->is_string())
    return err("invalid type for `url`: " + std::string(url->kind_name()) + ", expected an address");
  if (auto r = check_package_address(url->as_string()); !r)
    return err("invalid value for `url`: " + r.error());
  const JsonValue* sig = find_member(obj, "signature");
  if (sig == nullptr || sig->is_null())
    return err(std::string("the `signature` field was not set on the updater response"));
  if (!sig->is_string())
    return err("invalid type for `signature`: " + std::string(sig->kind_name()) + ", expected a string");
  p.url = url->as_string();
  p.signature = sig->as_string();
  return p;
}

}  // namespace

// For each name, the braced form and the form with percent-encoded braces (uppercase %7B/%7D only)
// are both replaced before the address is parsed.
Result<std::string, std::string> build_endpoint_url(std::string_view templ, const EndpointValues& values) {
  std::string url(templ);
  const std::pair<std::string_view, std::string> fills[] = {
      {"current_version", encode_version(values.current_version)},
      {"target", values.target},
      {"arch", values.arch},
      {"bundle_type", values.bundle_type},
  };
  for (const auto& [name, value] : fills) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  auto parsed = parse_url(url);
  if (!parsed) return err(std::move(parsed).error());
  char* out = nullptr;
  // The address read back is libcurl's normalized form of the filled template. CurlTextPtr frees
  // out on both the success and the failure path.
  const CURLUcode rc = curl_url_get(parsed->get(), CURLUPART_URL, &out, 0);
  const CurlTextPtr owned_out(out);
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  return std::string(out);
}

Result<void, std::string> check_package_address(std::string_view text) {
  auto parsed = parse_url(text);
  if (!parsed) return err(std::move(parsed).error());
  char* scheme = nullptr;
  const CURLUcode rc = curl_url_get(parsed->get(), CURLUPART_SCHEME, &scheme, 0);
  const CurlTextPtr owned_scheme(scheme);
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  // The signature would still hold over plain http, but whoever is on the way
  // would see what is installed and could hold back every update.
  if (strcasecmp(scheme, "https") != 0) return err(std::string("the package address must use https"));
  return Ok{};
}

Result<UpdateDescription, std::string> read_update_description(const JsonValue& doc) {
  if (!doc.is_object()) {
    return err("invalid type: " + std::string(doc.kind_name()) + ", expected an update description object");
  }
  UpdateDescription d;

  const JsonValue* version = find_member(doc, "version");
  // name is consulted only when version is absent. A null version is a type error, not a fallback.
  if (version == nullptr) version = find_member(doc, "name");
  if (version == nullptr) return err(std::string("missing field `version`"));
  if (!version->is_string()) {
    return err("invalid type for `version`: " + std::string(version->kind_name()) + ", expected a string");
  }
  // The test shows "vv2.1.0-rc.1" reading as 2.1.0-rc.1, with the prefix removed before strict
  // parsing.
  auto parsed = parse_semver(strip_leading_v(version->as_string()));
  if (!parsed) return err(std::move(parsed).error());
  d.version = std::move(parsed).value();

  if (const JsonValue* notes = find_member(doc, "notes"); notes != nullptr && !notes->is_null()) {
    if (!notes->is_string()) {
      return err("invalid type for `notes`: " + std::string(notes->kind_name()) + ", expected a string");
    }
    d.notes = notes->as_string();
  }

  if (const JsonValue* date = find_member(doc, "pub_date"); date != nullptr && !date->is_null()) {
    if (!date->is_string()) {
      return err("invalid value for `pub_date`: " + std::string(date->kind_name()) + ", expected a string");
    }
    if (auto r = check_rfc3339(date->as_string()); !r)
      return err("invalid value for `pub_date`: " + r.error());
    // Stored as the original text once check_rfc3339 has accepted it.
    d.pub_date = date->as_string();
  }

  if (const JsonValue* platforms = find_member(doc, "platforms");
      platforms != nullptr && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return err("invalid type for `platforms`: " + std::string(platforms->kind_name()) +
                 ", expected an object");
    }
    // With platforms present, the top-level url and signature are never read. Every entry is
    // checked, so one bad entry for another platform fails the whole description.
    d.has_platforms = true;
    for (const auto& m : platforms->members()) {
      if (!m.value.is_object()) {
        return err("invalid type for platform `" + m.key + "`: " + std::string(m.value.kind_name()) +
                   ", expected an object");
      }
      auto p = read_package(m.value);
      if (!p) return err(std::move(p).error());
      d.platforms.emplace_back(m.key, std::move(p).value());
    }
  } else {
    auto p = read_package(doc);
    if (!p) return err(std::move(p).error());
    d.package = std::move(p).value();
  }
  return d;
}

Result<PlatformPackage, std::string> select_platform_package(const UpdateDescription& desc,
                                                             const std::vector<std::string>& keys) {
  // read_update_description sets package whenever has_platforms is false, so this dereference
  // holds for any description it produced.
  if (!desc.has_platforms) return *desc.package;
  for (const auto& key : keys) {
    // The order of keys decides, not the document's order. Within one key the search runs
    // backwards, so the last repeated entry wins.
    for (auto it = desc.platforms.rbegin(); it != desc.platforms.rend(); ++it) {
      if (it->first == key) return it->second;
    }
  }
  std::string list = "[";
  // Example: the keys linux-x86_64-deb and linux-x86_64 give ["linux-x86_64-deb", "linux-x86_64"].
  for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  list += "]";
  return err("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

std::vector<std::string> platform_fallback_keys(const EndpointValues& v) {
  // For target linux, arch x86_64 and bundle deb: linux-x86_64-deb, then linux-x86_64.
  return {v.target + "-" + v.arch + "-" + v.bundle_type, v.target + "-" + v.arch};
}

}  // namespace orbilux
