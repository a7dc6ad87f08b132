/*
 * Extracts wallpaper candidates from the `var images = [...]` array embedded in a listing page.
 * parse_listing_page first repairs invalid UTF-8. parse_valid then cuts out the array and reads
 * id, title, width and height from each brace-free {...} object, using patterns compiled once into
 * a shared static ListingPatterns. Entries are dropped for a bad or repeated id, an empty or
 * excluded title, or a size or aspect out of range. Survivors become HubbleImage records with
 * archive URLs, an optional year and possibly scaled dimensions. They are ranked by coverage_key,
 * largest first.
 */
#include "hubble/listing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "hubble/page_pattern.h"
#include "hubble/page_text.h"
#include "util/utf8.h"

namespace orbilux {
namespace {

struct ListingPatterns {
  // The start of `var images = [` up to its bracket. The array itself, the rest of
  // (?s)var\s+images\s*=\s*(\[.*?\]); runs to the first "];" after the bracket, which
  // is found by a plain search: a regex engine would rescan the page from every later
  // start when there is none.
  std::unique_ptr<PagePattern> array_start = PagePattern::compile(R"((?s)var\s+images\s*=\s*\[)");
  // Matches only objects with no braces inside, so an entry holding a nested object is never seen
  // whole.
  std::unique_ptr<PagePattern> object = PagePattern::compile(R"((?s)\{[^{}]*\})");
  std::unique_ptr<PagePattern> year = PagePattern::compile(R"(\b((?:19|20)\d{2})\b)");
  // Year digits from an id prefix such as "heic05". Matched against the lower-cased id, so
  // "HEIC05" works too.
  std::unique_ptr<PagePattern> id_year = PagePattern::compile(R"(^(?:heic|potw|potm|opo|ann)(\d{2}))");
  // The field patterns for the parser's fixed keys, built once rather than per entry.
  std::unique_ptr<PagePattern> id = compile_string_field_pattern("id");
  std::unique_ptr<PagePattern> title = compile_string_field_pattern("title");
  std::unique_ptr<PagePattern> potw = compile_string_field_pattern("potw");
  std::unique_ptr<PagePattern> width = compile_number_field_pattern("width");
  std::unique_ptr<PagePattern> height = compile_number_field_pattern("height");

  // A pattern that failed to compile is null. parse_valid then returns no candidates rather than
  // dereferencing it.
  bool complete() const {
    return array_start && object && year && id_year && id && title && potw && width && height;
  }
};

// Built on first use. A function-local static is initialized once, even with concurrent callers.
const ListingPatterns& patterns() {
  static const ListingPatterns p;
  return p;
}

// The array text, brackets included, or nothing.
std::optional<std::string_view> find_listing_array(const ListingPatterns& p, std::string_view page) {
  PageMatch m;
  if (!p.array_start->search(page, 0, m)) return std::nullopt;
  // The start pattern ends at the bracket, so end - 1 is the '['.
  const std::size_t bracket = m.end - 1;
  // The search starts after the bracket, and the result keeps the ']' but not the ';'. For
  // example, "var images = [{...}];" gives "[{...}]".
  const std::size_t close = page.find("];", bracket + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return page.substr(bracket, close + 1 - bracket);
}

// Only ASCII letters, digits, '-' and '_'. These ids are pasted into URL paths and used as the
// duplicate key.
bool acceptable_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_IMAGE_ID_BYTES) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The title lower-cased as far as the ASCII terms can tell: besides A-Z, only U+212A
// KELVIN SIGN (to "k") and U+0130 (to "i" and U+0307) lower-case to ASCII letters; every
// other character's lower case is non-ASCII and can take no part in a match.
std::string lower_for_terms(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (std::size_t i = 0; i < title.size();) {
    const unsigned char b = static_cast<unsigned char>(title[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
      ++i;
      continue;
    }
    char32_t c;
    const std::size_t len = decode_utf8_at(title, i, c);
    // Both substitutions come from the note above. Every other multi-byte character is copied
    // unchanged.
    if (c == 0x212A) {
      out += 'k';
    } else if (c == 0x0130) {
      out += "i\xCC\x87";
    } else {
      out.append(title.substr(i, len));
    }
    i += len;
  }
  return out;
}

bool excluded_title(std::string_view title) {
  // The terms by their first letter, so that one pass over the title tests them all.
  static const auto by_first = [] {
    std::array<std::vector<std::string_view>, 128> table;
    for (std::string_view term : EXCLUDED_TITLE_TERMS)
      table[static_cast<unsigned char>(term[0])].push_back(term);
    return table;
  }();
  const std::string lower = lower_for_terms(title);
  const std::string_view view(lower);
  for (std::size_t i = 0; i < view.size(); ++i) {
    const auto c = static_cast<unsigned char>(view[i]);
    // Bytes of 128 and up belong to multi-byte characters and can start no ASCII term.
    if (c >= 128) continue;
    for (std::string_view term : by_first[c]) {
      if (view.substr(i, term.size()) == term) return true;
    }
  }
  return false;
}

std::uint32_t scaled_side(std::uint32_t side, double scale) {
  const double v = std::round(static_cast<double>(side) * scale);
  // Also catches NaN and negative products, giving 0.
  if (!(v > 0)) return 0;
  // Clamps at the uint32 maximum instead of overflowing the cast.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::optional<std::string> find_year(const ListingPatterns& p, std::string_view object, std::string_view id) {
  // The potw field's year wins when it contains a four-digit 19xx or 20xx year.
  if (auto potw = unchecked::extract_string_field(object, *p.potw)) {
    PageMatch m;
    if (p.year->search(*potw, 0, m)) return std::string(m.group(*potw, 1));
  }
  std::string lower(id);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  PageMatch m;
  if (!p.id_year->search(lower, 0, m)) return std::nullopt;
  const std::string_view yy = m.group(lower, 1);
  const int two = (yy[0] - '0') * 10 + (yy[1] - '0');
  char buf[8];
  // Two-digit years below 90 are read as 20xx and the rest as 19xx. For example, "heic0506a" gives
  // 05 and "2005", and "opo9912" gives "1999".
  std::snprintf(buf, sizeof buf, "%04d", two < 90 ? 2000 + two : 1900 + two);
  return std::string(buf);
}

std::string image_address(const ArchiveHosts& hosts, std::string_view folder, std::string_view id) {
  std::string url = "https://";
  url += hosts.image;
  url += "/archives/images/";
  url += folder;
  url += '/';
  url += id;
  url += ".jpg";
  return url;
}

std::vector<HubbleImage> parse_valid(std::string_view page, double r, const ArchiveHosts& hosts) {
  const ListingPatterns& p = patterns();
  std::vector<HubbleImage> result;
  if (!p.complete()) return result;
  const auto array = find_listing_array(p, page);
  if (!array) return result;

  // An id is recorded as soon as it passes acceptable_id and before the title and size checks. So
  // a later entry with that id is dropped even when the first one was rejected.
  std::unordered_set<std::string> seen;
  seen.reserve(64);
  p.object->for_each_match(*array, [&](const PageMatch& match) {
    const std::string_view object = match.group(*array, 0);
    auto raw_id = unchecked::extract_string_field(object, *p.id);
    auto raw_title = unchecked::extract_string_field(object, *p.title);
    auto width = unchecked::extract_number_field(object, *p.width);
    auto height = unchecked::extract_number_field(object, *p.height);
    // An entry missing any of the four fields is skipped silently.
    if (!raw_id || !raw_title || !width || !height) return;

    const std::string id(trim_white_space(*raw_id));
    if (!acceptable_id(id)) return;
    // Seen from here on, whatever the checks below decide.
    if (!seen.insert(id).second) return;

    const std::string decoded = unchecked::decode_html_entities(*raw_title);
    const std::string title(trim_white_space(decoded));
    if (title.empty() || excluded_title(title)) return;

    // Checked on the listing's own dimensions, before any scaling below.
    if (*width < MIN_CANDIDATE_WIDTH || *height < MIN_CANDIDATE_HEIGHT) return;
    const double aspect = static_cast<double>(*width) / static_cast<double>(*height);
    if (aspect < MIN_CANDIDATE_ASPECT || aspect > MAX_CANDIDATE_ASPECT) return;

    std::string_view folder = "large";
    std::uint32_t recorded_w = *width, recorded_h = *height;
    // Wider images are pointed at the publicationjpg folder. Their recorded sides are scaled by
    // one factor so the longer side becomes PUBLICATION_LONG_SIDE and the aspect is kept.
    if (*width > PUBLICATION_WIDTH_THRESHOLD) {
      folder = "publicationjpg";
      const double s = PUBLICATION_LONG_SIDE / static_cast<double>(std::max(*width, *height));
      recorded_w = scaled_side(*width, s);
      recorded_h = scaled_side(*height, s);
    }

    HubbleImage image;
    // The credit is always the default here. The date may stay empty when neither the potw field
    // nor the id yields a year.
    image.date_captured = find_year(p, object, id);
    image.image_url = image_address(hosts, folder, id);
    image.fallback_image_url = image_address(hosts, "wallpaper5", id);
    image.details_url = "https://" + hosts.site + "/images/" + id + "/";
    image.id = id;
    image.title = title;
    image.credit = std::string(DEFAULT_CREDIT);
    image.width = recorded_w;
    image.height = recorded_h;
    result.push_back(std::move(image));
  });

  // Keys are computed once per entry rather than on every comparison. The sort is descending by
  // key.
  if (result.size() >= 2) {
    // Keys once per entry; a stable sort keeps page order among equal keys.
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
    keyed.reserve(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) keyed.emplace_back(coverage_key(result[i], r), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<HubbleImage> ranked;
    ranked.reserve(result.size());
    for (const auto& k : keyed) ranked.push_back(std::move(result[k.second]));
    result = std::move(ranked);
  }
  return result;
}

}  // namespace

std::vector<HubbleImage> parse_listing_page(std::string_view html, double target_ratio,
                                            const ArchiveHosts& hosts) {
  // Well-formed input is parsed in place. Otherwise a repaired copy is made, so parse_valid and
  // lower_for_terms only ever see well-formed UTF-8.
  if (is_well_formed_utf8(html)) return parse_valid(html, target_ratio, hosts);
  const std::string repaired = to_valid_utf8(html);
  return parse_valid(repaired, target_ratio, hosts);
}

// The area of the largest crop with ratio r that fits the image. For 6000×3000 at r = 16/9, w/h =
// 2 ≥ r gives (16/9·3000)·3000 = 16,000,000. At r = 2.5 it gives (6000/2.5)·6000 = 14,400,000.
// Missing or zero sides give 0.
std::uint64_t coverage_key(const HubbleImage& image, double r) {
  if (!image.width || !image.height || *image.width == 0 || *image.height == 0) return 0;
  const double w = *image.width;
  const double h = *image.height;
  const double v = (w / h >= r) ? (r * h) * h : (w / r) * w;
  if (!(v > 0)) return 0;  // also NaN, for a nonsensical ratio
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// A strict "greater coverage first" order, which sorts the same way parse_valid ranks.
bool compare_candidates(const HubbleImage& a, const HubbleImage& b, double r) {
  return coverage_key(a, r) > coverage_key(b, r);
}

}  // namespace orbilux
