// Fuzzes the details page check with arbitrary pages: no crash, a known rejection text
// or a record that keeps the candidate's own fields and addresses on the image host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hubble/details.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const orbilux::ArchiveHosts hosts{"site.test", "img.test"};
  orbilux::HubbleImage c;
  c.id = "heic0506a";
  c.title = "Whirlpool";
  c.credit = "ESA/Hubble & NASA";
  c.image_url = "https://img.test/archives/images/large/heic0506a.jpg";
  c.fallback_image_url = "https://img.test/archives/images/wallpaper5/heic0506a.jpg";
  c.details_url = "https://site.test/images/heic0506a/";
  c.width = 6000;
  c.height = 3000;

  auto r = orbilux::check_details_page(page, c, hosts);
  if (!r) {
    const std::string& reason = r.error();
    if (reason != "not a single Hubble observation" &&
        reason.rfind("contains non-Hubble observatory data (", 0) != 0) {
      std::abort();
    }
    return 0;
  }
  const std::string prefix = "https://img.test/archives/images/";
  if (r->id != c.id || r->title != c.title || r->details_url != c.details_url || r->width != c.width ||
      r->height != c.height || r->credit.empty() || r->image_url.rfind(prefix, 0) != 0 ||
      !r->fallback_image_url || r->fallback_image_url->rfind(prefix, 0) != 0) {
    std::abort();
  }
  return 0;
}
