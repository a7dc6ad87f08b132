/*
 * Pins the exact user-facing text that fmt_cache_error gives for every CacheError variant, and
 * checks that invalid_image_reason passes a lower-level failure's own text through unchanged.
 */
#include "cache/cache_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orbilux {
namespace {

// The same bytes as the library's TIMES_SIGN, repeated here because that constant is private to
// cache_error.cpp.
const std::string TIMES_SIGN = "\xC3\x97";  // U+00D7

TEST(CacheErrorText, EveryVariant) {
  struct Case {
    CacheError error;
    std::string text;
  };
  // The second ResolutionTooLow case shows that one short side is enough: 1919×4000 is refused for
  // its width alone, however tall it is.
  const Case cases[] = {
      {CacheError::InvalidImage{"missing JPEG SOI marker"},
       "Downloaded file was not a valid or complete image: missing JPEG SOI marker"},
      {CacheError::ResolutionTooLow{1600, 900}, "Image resolution (1600" + TIMES_SIGN +
                                                    "900) is below the 1920" + TIMES_SIGN +
                                                    "1080 wallpaper threshold"},
      {CacheError::ResolutionTooLow{1919, 4000}, "Image resolution (1919" + TIMES_SIGN +
                                                     "4000) is below the 1920" + TIMES_SIGN +
                                                     "1080 wallpaper threshold"},
      {CacheError::BadAspect{4000, 4000},
       "Image aspect ratio (4000" + TIMES_SIGN + "4000) is not suitable for a widescreen desktop"},
      {CacheError::Io{IoError::other("disk on fire")}, "Cache file I/O error: disk on fire"},
  };
  // Each case must match the whole text, so any change to a message's wording shows up here.
  for (const auto& c : cases) EXPECT_EQ(fmt_cache_error(c.error), c.text);
  // An errno-based IoError describes itself as the strerror text followed by the OS code in
  // brackets, 13 for EACCES here.
  EXPECT_EQ(fmt_cache_error(CacheError::Io{IoError::from_errno(EACCES)}),
            "Cache file I/O error: " + std::string(std::strerror(EACCES)) + " (os error 13)");
}

TEST(InvalidImageReason, IsTheLowerErrorsOwnText) {
  // Passing through invalid_image_reason adds no prefix; the cache prefix is only added later by
  // fmt_cache_error.
  EXPECT_EQ(invalid_image_reason(IoError::from_errno(ENOENT)),
            std::string(std::strerror(ENOENT)) + " (os error 2)");
  EXPECT_EQ(invalid_image_reason(ImageDecodeError{"unsupported image format"}), "unsupported image format");
}

}  // namespace
}  // namespace orbilux
