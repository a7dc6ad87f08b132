// Fuzzes the listing parser and the page text helpers with arbitrary bytes: no crash,
// and every record the parser builds keeps its invariants and its rank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "hubble/listing.h"
#include "hubble/page_text.h"
#include "util/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool id_ok(const std::string& id) {
  if (id.empty() || id.size() > orbilux::MAX_IMAGE_ID_BYTES) return false;
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orbilux::ArchiveHosts hosts{"site.test", "img.test"};
  const double r = 16.0 / 9.0;
  const auto images = orbilux::parse_listing_page(text, r, hosts);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& img = images[i];
    check(id_ok(img.id));
    check(ids.insert(img.id).second);
    check(!img.title.empty() && orbilux::is_well_formed_utf8(img.title));
    check(img.width.has_value() && img.height.has_value() && img.fallback_image_url.has_value());
    check(img.credit == "ESA/Hubble & NASA");
    check(img.details_url == "https://site.test/images/" + img.id + "/");
    if (img.date_captured) check(img.date_captured->size() >= 4);
    if (i > 0) check(orbilux::coverage_key(images[i - 1], r) >= orbilux::coverage_key(img, r));
  }

  // The helpers on their own, with the input as the text.
  check(orbilux::is_well_formed_utf8(orbilux::decode_html_entities(text)));
  const std::string clean = orbilux::clean_html_text(text);
  check(orbilux::is_well_formed_utf8(clean));
  check(orbilux::trim_white_space(clean).size() == clean.size());
  (void)orbilux::extract_string_field(text, "title");
  (void)orbilux::extract_number_field(text, "width");
  return 0;
}
