// The update facility's readers of outside data: versions, the endpoint
// address, the update description, dates, base64, the Content-Length rule,
// the status text and the two records sent to the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/http_status.h"
#include "updater/update_description.h"
#include "updater/update_records.h"
#include "util/base64.h"
#include "util/semver.h"

namespace orbilux {
namespace {

// Each accepted version must also print back unchanged, so to_string keeps the prerelease and
// build parts exactly. The largest accepted major is the 64-bit unsigned maximum.
TEST(SemVer, ParsesValidVersionsAndRefusesTheRest) {
  for (const char* good : {"1.0.0", "0.0.0", "10.20.30", "1.0.1-beta.1", "1.0.0-alpha-a.b-c.0",
                           "1.0.0+build.01", "1.0.0-rc.1+exp.sha.5114f85", "18446744073709551615.0.0"}) {
    auto v = parse_semver(good);
    ASSERT_TRUE(v.ok()) << good;
    EXPECT_EQ(v->to_string(), good);
  }
  // Refused: missing or extra parts, leading zeros in numbers or in numeric prerelease
  // identifiers, empty identifiers, surrounding spaces, a v prefix, a major one past the 64-bit
  // maximum, underscores and non-ASCII bytes.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
                          "1.0.0+", "1.0.0+a..b", " 1.0.0", "1.0.0 ", "v1.0.0", "1.0.0-a_b",
                          "18446744073709551616.0.0", "1.0.x", "1.0.0-\xC3\xA9"}) {
    auto v = parse_semver(bad);
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_FALSE(v.error().empty());
  }
}

// Numeric identifiers compare as numbers (beta.2 before beta.11), numeric ones before alphanumeric
// ones (alpha.1 before alpha.beta), and a prerelease before its release. In this list build
// metadata also orders: 1.0.0, then 1.0.0+build.1, then 1.0.0+build.2.
TEST(SemVer, PrecedenceFollowsSemverOrder) {
  // Each version is lower than the next one.
  const std::vector<std::string> ordered = {
      "0.9.99",     "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.0+build.1", "1.0.0+build.2", "1.0.1-beta.1",
      "1.0.1",      "1.2.0",         "1.10.0",        "2.0.0"};
  // Every ordered pair is compared, so equality and antisymmetry are checked too: 16 versions give
  // 256 comparisons, each expected to return exactly -1, 0 or 1.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      const int c = compare_semver(parse_semver(ordered[i]).value(), parse_semver(ordered[j]).value());
      EXPECT_EQ(c, i < j ? -1 : i == j ? 0 : 1) << ordered[i] << " vs " << ordered[j];
    }
  }
}

// Both placeholder spellings resolve to the same address, and placeholders may also sit in the
// query.
TEST(EndpointUrl, FillsBothPlaceholderFormsAndEncodesTheVersion) {
  const EndpointValues v{"1.0.0", "linux", "x86_64", "deb"};
  struct Case {
    const char* templ;
    const char* url;
  };
  const Case cases[] = {
      {"https://u.test/api/updater/{{target}}/{{arch}}/{{current_version}}",
       "https://u.test/api/updater/linux/x86_64/1.0.0"},
      {"https://u.test/api/updater/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://u.test/api/updater/linux/x86_64/1.0.0"},
      {"https://u.test/{{bundle_type}}?v={{current_version}}&t={{target}}",
       "https://u.test/deb?v=1.0.0&t=linux"},
  };
  for (const auto& c : cases) {
    auto url = build_endpoint_url(c.templ, v);
    ASSERT_TRUE(url.ok()) << c.templ << ": " << url.error();
    EXPECT_EQ(*url, c.url);
  }
  // '+', control characters, DEL and non-ASCII bytes are percent-encoded.
  auto url = build_endpoint_url("https://u.test/{{current_version}}",
                                {"1.0.0+b\x7F\x01\xC3\xA9", "linux", "x86_64", "deb"});
  ASSERT_TRUE(url.ok()) << url.error();
  // Each byte of the UTF-8 é is encoded on its own, and the hex digits come out uppercase.
  EXPECT_EQ(*url, "https://u.test/1.0.0%2Bb%7F%01%C3%A9");
  // An address that does not parse gives the parser's text.
  for (const char* bad : {"{{target}}", "https://u.test:99999/{{target}}", "", "https://"}) {
    auto r = build_endpoint_url(bad, v);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.error().empty());
  }
}

// Runs the strict JSON parser first, so a syntax fault shows as not JSON, then reads the
// description.
Result<UpdateDescription, std::string> read(const std::string& text) {
  auto json = parse_strict(text);
  if (!json) return err("not JSON: " + json.error().message);
  return read_update_description(*json);
}

// Covers the name fallback, a doubled leading v being stripped, a fractional pub_date with an
// offset, and an unknown member with nested values that is ignored.
TEST(UpdateDescription, ReadsTheFieldsAndTheirAlternatives) {
  auto d = read(R"({"name":"vv2.1.0-rc.1","notes":"Fixes","pub_date":"2026-05-01T10:00:00.5+02:00",
                    "url":"https://u.test/p.deb","signature":"c2ln","other":[1,{"x":null}]})");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->version.to_string(), "2.1.0-rc.1");
  EXPECT_EQ(d->notes, "Fixes");
  EXPECT_EQ(d->pub_date, "2026-05-01T10:00:00.5+02:00");
  ASSERT_TRUE(d->package.has_value());
  EXPECT_EQ(d->package->url, "https://u.test/p.deb");

  // "version" wins over "name"; nulls are absent values.
  d = read(R"({"version":"1.2.0","name":"9.9.9","notes":null,"pub_date":null,
               "platforms":{"linux-x86_64":{"url":"https://u.test/a","signature":"s"}}})");
  // With platforms present, the top-level package stays empty.
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->version.to_string(), "1.2.0");
  EXPECT_FALSE(d->notes.has_value());
  EXPECT_FALSE(d->pub_date.has_value());
  EXPECT_FALSE(d->package.has_value());
  ASSERT_EQ(d->platforms.size(), 1u);
}

// With prefix true, the error must start with text and carry more after it. With prefix false, it
// must equal text. The empty prefix for "1.2" accepts any nonempty text from parse_semver.
TEST(UpdateDescription, RefusesInvalidDescriptionsWithTheirTexts) {
  struct Case {
    const char* json;
    const char* text;
    bool prefix;
  };
  // The fifth case shows that a valid top-level url does not rescue a platform entry lacking one.
  // The sixth shows that an entry for another platform still counts. ftp parses thanks to the
  // unsupported-scheme flag, then fails the https rule.
  const Case cases[] = {
      {R"({"url":"https://u.test/a","signature":"s"})", "missing field `version`", false},
      {R"({"version":"1.2.0","signature":"s"})", "the `url` field was not set on the updater response",
       false},
      {R"({"version":"1.2.0","url":"https://u.test/a"})",
       "the `signature` field was not set on the updater response", false},
      {R"({"version":"1.2.0","url":null,"signature":"s"})",
       "the `url` field was not set on the updater response", false},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"signature":"s"}},"url":"https://u.test/a","signature":"s"})",
       "the `url` field was not set on the updater response", false},
      {R"({"version":"1.2.0","platforms":{"a":{"url":"https://u.test/a","signature":"s"},"b":{"url":"https://u.test/b"}}})",
       "the `signature` field was not set on the updater response", false},
      {R"({"version":"1.2.0","url":"https://u.test/a","signature":"s","pub_date":"2026-02-30T00:00:00Z"})",
       "invalid value for `pub_date`: ", true},
      {R"({"version":"1.2.0","url":"https://u.test/a","signature":"s","pub_date":"yesterday"})",
       "invalid value for `pub_date`: ", true},
      {R"({"version":"1.2.0","url":"https://u.test/a","signature":"s","pub_date":5})",
       "invalid value for `pub_date`: ", true},
      {R"({"version":"1.2","url":"https://u.test/a","signature":"s"})", "", true},
      {R"({"version":12,"url":"https://u.test/a","signature":"s"})", "invalid type for `version`", true},
      {R"({"version":"1.2.0","url":"https://u.test/a","signature":"s","notes":["x"]})",
       "invalid type for `notes`", true},
      {R"({"version":"1.2.0","url":"no address","signature":"s"})", "invalid value for `url`: ", true},
      {R"({"version":"1.2.0","url":"http://u.test/a","signature":"s"})",
       "invalid value for `url`: the package address must use https", false},
      {R"({"version":"1.2.0","url":"ftp://u.test/a","signature":"s"})",
       "invalid value for `url`: the package address must use https", false},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"Http://u.test/a","signature":"s"}}})",
       "invalid value for `url`: the package address must use https", false},
      {R"({"version":"1.2.0","platforms":[]})", "invalid type for `platforms`", true},
      {R"(["1.2.0","https://u.test/a","s"])", "invalid type: ", true},
  };
  for (const auto& c : cases) {
    auto d = read(c.json);
    ASSERT_FALSE(d.ok()) << c.json;
    if (c.prefix) {
      // rfind from position 0 can only match at the start, so this is a starts-with test.
      EXPECT_EQ(d.error().rfind(c.text, 0), 0u) << c.json << " gave " << d.error();
      EXPECT_GT(d.error().size(), std::string(c.text).size()) << c.json;
    } else {
      EXPECT_EQ(d.error(), c.text) << c.json;
    }
  }
}

// The deb key wins even though linux-x86_64 comes first in the document, because keys are tried in
// their own order.
TEST(UpdateDescription, PlatformSelectionTriesBothKeysInOrder) {
  const auto keys = platform_fallback_keys({"1.0.0", "linux", "x86_64", "deb"});
  ASSERT_EQ(keys, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  auto both = read(R"({"version":"2.0.0","platforms":{
      "linux-x86_64":{"url":"https://u.test/plain","signature":"s1"},
      "linux-x86_64-deb":{"url":"https://u.test/deb","signature":"s2"}}})");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(select_platform_package(*both, keys)->url, "https://u.test/deb");
  auto plain = read(
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://u.test/plain","signature":"s1"}}})");
  EXPECT_EQ(select_platform_package(*plain, keys)->url, "https://u.test/plain");
  auto neither =
      read(R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"s"}},
                          "url":"https://u.test/top","signature":"s"})");
  // The top-level package is ignored once platforms exists, so finding no key is an error that
  // lists every key tried.
  auto r = select_platform_package(*neither, keys);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in "
            "the response `platforms` object");
}

// Accepted: a leap day, a leap second with lowercase t and z, a space separator, the +14:00 offset
// and a nine-digit fraction.
TEST(Rfc3339, AcceptsDateTimesAndRefusesTheRest) {
  for (const char* good : {"2026-01-02T03:04:05Z", "2024-02-29t23:59:60z", "2026-12-31 00:00:00+14:00",
                           "2026-06-15T12:00:00.123456789-05:30"}) {
    EXPECT_TRUE(check_rfc3339(good).ok()) << good;
  }
  // Refused, in order: empty, date only, no offset, 2023-02-29, month 13, hour 24, a dot without
  // digits, a one-digit month, an offset without a colon, trailing text and a wrong separator.
  for (const char* bad :
       {"", "2026-01-02", "2026-01-02T03:04:05", "2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
        "2026-01-02T24:00:00Z", "2026-01-02T03:04:05.Z", "2026-1-02T03:04:05Z", "2026-01-02T03:04:05+0100",
        "2026-01-02T03:04:05Zjunk", "2026-01-02X03:04:05Z"}) {
    auto r = check_rfc3339(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.error().empty());
  }
}

// The round trip over all 256 byte values checks the encoder and the decoder together.
TEST(Base64, DecodesStrictlyAndNamesTheFault) {
  EXPECT_EQ(base64_decode("").value(), "");
  EXPECT_EQ(base64_decode("Zg==").value(), "f");
  EXPECT_EQ(base64_decode("Zm8=").value(), "fo");
  EXPECT_EQ(base64_decode("Zm9v").value(), "foo");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
  struct Case {
    const char* text;
    const char* error;
  };
  // Symbol numbers are character codes: 33 is '!', 32 a space, 61 '=', 104 'h'. Zh== is refused
  // because its last symbol leaves nonzero bits that the single output byte cannot hold.
  const Case cases[] = {
      {"Zm9v!A==", "Invalid symbol 33, offset 4."},     {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zg=a", "Invalid padding symbol 61, offset 2."}, {"Zm9", "Invalid input length."},
      {"Zh==", "Invalid last symbol 104, offset 1."},   {"Z===", "Invalid padding symbol 61, offset 1."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// An unknown code such as 599 gets a placeholder reason instead of failing.
TEST(DownloadTexts, StatusTextAndContentLengthRule) {
  EXPECT_EQ(download_status_text(404), "Download request failed with status: 404 Not Found");
  EXPECT_EQ(download_status_text(503), "Download request failed with status: 503 Service Unavailable");
  EXPECT_EQ(download_status_text(599), "Download request failed with status: 599 <unknown status code>");

  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* value;
    std::optional<std::uint64_t> total;
  };
  // Only ASCII digits with at most one leading '+' are accepted. The 64-bit maximum fits, and one
  // more gives no total.
  const Case cases[] = {
      {"1234", 1234},
      {"+1234", 1234},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"++1", std::nullopt},
      {"1\xC2\xA0", std::nullopt},
  };
  for (const auto& c : cases) {
    // The header name is matched without regard to case, as content-LENGTH shows.
    EXPECT_EQ(announced_total(Fields{{"Content-Type", "x"}, {"content-LENGTH", c.value}}), c.total)
        << c.value;
  }
  // Without a Content-Length field there is no total, even when another field holds a number.
  EXPECT_EQ(announced_total(Fields{{"Content-Type", "5"}}), std::nullopt);
}

// Quotes and newlines are escaped while UTF-8 bytes pass through raw, and the 64-bit maximum
// prints in full digits.
TEST(UpdateRecords, CompactJsonInDeclarationOrder) {
  EXPECT_EQ(serialize_update_info({"1.0.1-beta.1", std::nullopt}),
            R"({"version":"1.0.1-beta.1","notes":null})");
  EXPECT_EQ(serialize_update_info({"2.0.0", "Line \"one\"\n\xC3\xA9"}),
            "{\"version\":\"2.0.0\",\"notes\":\"Line \\\"one\\\"\\n\xC3\xA9\"}");
  EXPECT_EQ(serialize_download_progress({5, std::nullopt}), R"({"downloaded":5,"total":null})");
  EXPECT_EQ(serialize_download_progress({UINT64_MAX, UINT64_MAX}),
            R"({"downloaded":18446744073709551615,"total":18446744073709551615})");
  // add_saturating stops at UINT64_MAX instead of wrapping around.
  EXPECT_EQ(add_saturating(UINT64_MAX - 1, 5), UINT64_MAX);
  EXPECT_EQ(add_saturating(7, 5), 12u);
}

}  // namespace
}  // namespace orbilux
