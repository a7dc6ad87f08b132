/*
 * Checks that each WallpaperError kind puts its own sentence before the text and keeps the text
 * exactly as given.
 */
#include "wallpaper/wallpaper_setter.h"

#include <gtest/gtest.h>

namespace orbilux {
namespace {

TEST(WallpaperError, DisplayTexts) {
  EXPECT_EQ((WallpaperError{WallpaperError::Kind::NotFound, "/x/a.jpg"}).display_text(),
            "Wallpaper file could not be found at /x/a.jpg");
  EXPECT_EQ((WallpaperError{WallpaperError::Kind::Failed, "Access is denied. (0x80070005)"}).display_text(),
            "Failed to set desktop wallpaper: Access is denied. (0x80070005)");
}

}  // namespace
}  // namespace orbilux
