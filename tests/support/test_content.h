// Content for the local test archive: JPEG images made with TurboJPEG and
// listing and details pages in the archive's layout. Test code only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbilux::testing {

// A baseline JPEG of width × height pixels; `seed` varies the picture (its low
// byte shifts the blue ramp, its higher bits lay stripes over it), so different
// seeds give files with different bytes. `quality` 1..100. `noise` (0..255)
// adds grain so the file is as large as a photograph's.
std::string make_test_jpeg(int width, int height, std::uint32_t seed = 0, int quality = 85, int noise = 0);

struct ListingEntry {
  std::string id;
  std::string title;
  std::uint32_t width = 6000;
  std::uint32_t height = 3375;
  std::string potw;
};

// A listing page whose script array holds `entries` in order.
std::string listing_page(const std::vector<ListingEntry>& entries);

// A details page for `id`: its Type row, its credit and links to the image
// file in each of `folders` on the archive's image host.
std::string details_page(const std::string& id, const std::vector<std::string>& folders,
                         const std::string& type = "Observation",
                         const std::string& credit = "ESA/Hubble &amp; NASA");

// Paths on the archive, as the program builds them.
std::string listing_path(std::uint32_t page);  // 1 → /images/archive/wallpapers/
std::string details_path(const std::string& id);
std::string image_path(const std::string& folder, const std::string& id);

// Full addresses on the build's archive hosts.
std::string details_url(const std::string& id);
std::string image_url(const std::string& folder, const std::string& id);

// The path of the program's update check at the update host: its platform,
// the architecture this build was compiled for and its version
// ("/api/updater/linux/x86_64/1.0.0" on an x86_64 build).
std::string update_check_path();

// The update description's platform key for this build ("linux-x86_64").
std::string update_platform_key();

}  // namespace orbilux::testing
