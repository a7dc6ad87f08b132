// The listing page addresses the refill reads; the refill itself runs
// against the local archive in the road tests.
#include "rotation/refill.h"

#include <gtest/gtest.h>

#include <string>

#include "orbilux/build_config.h"

namespace orbilux {
namespace {

TEST(ListingPageUrl, FirstPageHasNoNumber) {
  EXPECT_EQ(listing_page_url(1),
            "https://" + std::string(build::ARCHIVE_SITE_HOST) + "/images/archive/wallpapers/");
  EXPECT_EQ(listing_page_url(25),
            "https://" + std::string(build::ARCHIVE_SITE_HOST) + "/images/archive/wallpapers/page/25/");
}

}  // namespace
}  // namespace orbilux
