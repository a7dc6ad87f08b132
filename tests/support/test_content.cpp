/*
 * Builds the content the test archive serves: synthetic JPEGs drawn from seeded colour ramps and
 * compressed with TurboJPEG, HTML listing and details pages in the archive's layout, and the
 * request paths and full addresses on the build's hosts. details_page builds its links with
 * image_url, so they name the build's image host and the same paths image_path gives.
 */
#include "test_content.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>

#include "orbilux/build_config.h"
#include "updater/target_arch.h"

namespace orbilux::testing {

std::string make_test_jpeg(int width, int height, std::uint32_t seed, int quality, int noise) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  // Grain comes from a shift-and-XOR step over this seeded state on each call, so the same seed
  // and size always give the same pixels.
  std::uint32_t state = seed * 2654435761u + 1;
  auto grain = [&]() -> int {
    if (noise == 0) return 0;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Maps the state into -noise..noise: with noise 3, state % 7 lies in 0..6, so the result lies
    // in -3..3.
    return static_cast<int>(state % static_cast<std::uint32_t>(2 * noise + 1)) - noise;
  };
  auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Red rises left to right and green top to bottom from 0 to 255; a one-pixel side divides by
      // 1 instead of 0. With width 256, x = 255 gives 255*255/255 = 255.
      p[0] = clamp((x * 255) / (width > 1 ? width - 1 : 1) + grain());
      p[1] = clamp((y * 255) / (height > 1 ? height - 1 : 1) + grain());
      // The low byte of the seed shifts the blue ramp; the rest lays stripes
      // over it, so that seeds 256 apart still differ (and seeds below 256
      // keep the pictures they always had).
      const std::uint32_t stripes = (seed >> 8) * 37u * ((static_cast<std::uint32_t>(x) >> 4) & 1u);
      p[2] =
          clamp(static_cast<int>((seed * 53 + static_cast<std::uint32_t>(x ^ y) + stripes) & 0xff) + grain());
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Pitch 0 lets TurboJPEG take each row as width*3 bytes; any failure aborts the test process
  // instead of returning an empty image.
  if (tj == nullptr || tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420,
                                   quality, TJFLAG_ACCURATEDCT) != 0) {
    std::fprintf(stderr, "make_test_jpeg: %s\n", tjGetErrorStr2(tj));
    std::abort();
  }
  // The output buffer belongs to TurboJPEG, so its bytes are copied out before tjFree.
  std::string jpeg(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

std::string listing_page(const std::vector<ListingEntry>& entries) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><title>Wallpapers</title></head><body>\n"
      "<div id=\"content\"></div>\n<script>\nvar images = [\n";
  for (const auto& e : entries) {
    page += "  {id: '" + e.id + "', title: '" + e.title + "', width: " + std::to_string(e.width) +
            ", height: " + std::to_string(e.height) + ", potw: '" + e.potw + "'},\n";
  }
  page += "];\n</script>\n</body></html>\n";
  return page;
}

std::string details_page(const std::string& id, const std::vector<std::string>& folders,
                         const std::string& type, const std::string& credit) {
  std::string page = "<!DOCTYPE html>\n<html><body>\n<div class=\"archive-image\">\n";
  for (const auto& f : folders) {
    page += "<a href=\"" + image_url(f, id) + "\">" + f + "</a>\n";
  }
  page += "</div>\n<div class=\"credit\"><p>" + credit + "</p></div>\n";
  page += "<table><tr><td class=\"title\">Type:</td><td>" + type + "</td></tr></table>\n";
  page += "</body></html>\n";
  return page;
}

std::string listing_path(std::uint32_t page) {
  // Page 1 is the bare wallpaper path; page 3 gives /images/archive/wallpapers/page/3/.
  if (page == 1) return "/images/archive/wallpapers/";
  return "/images/archive/wallpapers/page/" + std::to_string(page) + "/";
}

std::string details_path(const std::string& id) { return "/images/" + id + "/"; }

std::string image_path(const std::string& folder, const std::string& id) {
  return "/archives/images/" + folder + "/" + id + ".jpg";
}

std::string details_url(const std::string& id) {
  return std::string("https://") + build::ARCHIVE_SITE_HOST + details_path(id);
}

std::string image_url(const std::string& folder, const std::string& id) {
  return std::string("https://") + build::ARCHIVE_IMAGE_HOST + image_path(folder, id);
}

std::string update_check_path() {
  return "/api/updater/linux/" + std::string(TARGET_ARCH) + "/" + build::VERSION;
}

std::string update_platform_key() { return "linux-" + std::string(TARGET_ARCH); }

}  // namespace orbilux::testing
