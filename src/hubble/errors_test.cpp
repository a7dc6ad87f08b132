#include "hubble/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace orbilux {
namespace {

const std::string TIMES_SIGN = "\xC3\x97";  // U+00D7

TEST(HubbleErrorText, EveryVariant) {
  struct Case {
    HubbleError error;
    std::string text;
  };
  const Case cases[] = {
      {HubbleError::Network{"error sending request for url (https://cdn.example/a.jpg)"},
       "Network error contacting ESA/Hubble archive: error sending request for url "
       "(https://cdn.example/a.jpg)"},
      {HubbleError::HttpStatus{404}, "ESA/Hubble archive returned HTTP 404"},
      {HubbleError::HttpStatus{503}, "ESA/Hubble archive returned HTTP 503"},
      {HubbleError::NoMatches{}, "No high-resolution Hubble telescope wallpapers matched on this page"},
      {HubbleError::Oversized{104857601}, "Skipped oversized image (100.0 MB)"},
      {HubbleError::Oversized{11010048}, "Skipped oversized image (10.5 MB)"},
      {HubbleError::Oversized{0}, "Skipped oversized image (0.0 MB)"},
      {HubbleError::Oversized{1048576ull * 1000 + 943718}, "Skipped oversized image (1000.9 MB)"},
      {HubbleError::Oversized{UINT64_MAX}, "Skipped oversized image (17592186044416.0 MB)"},
      {HubbleError::IncompleteDownload{}, "Image download ended before all bytes were received"},
      {HubbleError::Skipped{"not a single Hubble observation"},
       "Skipped image: not a single Hubble observation"},
      {HubbleError::TempFile{IoError::other("background task failed")},
       "Temporary file I/O error: background task failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_hubble_error(c.error), c.text);
}

TEST(CacheErrorText, EveryVariant) {
  struct Case {
    CacheError error;
    std::string text;
  };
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
  for (const auto& c : cases) EXPECT_EQ(fmt_cache_error(c.error), c.text);
}

TEST(IoErrorText, OsErrorsCarryTheSystemMessageAndCode) {
  const std::string enoent = std::strerror(ENOENT);
  EXPECT_EQ(IoError::from_errno(ENOENT).description(), enoent + " (os error 2)");
  EXPECT_EQ(
      IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory)).description(),
      enoent + " (os error 2)");
  EXPECT_EQ(IoError::from_error_code(std::error_code(ENOSPC, std::system_category())).os_code(), ENOSPC);
  // An error of another category is not an OS error: its own message only.
  const auto other = std::make_error_code(std::future_errc::broken_promise);
  EXPECT_EQ(IoError::from_error_code(other).description(), other.message());
  EXPECT_FALSE(IoError::from_error_code(other).os_code().has_value());
  EXPECT_EQ(fmt_cache_error(CacheError::Io{IoError::from_errno(EACCES)}),
            "Cache file I/O error: " + std::string(std::strerror(EACCES)) + " (os error 13)");
}

TEST(InvalidImageReason, IsTheLowerErrorsOwnText) {
  EXPECT_EQ(invalid_image_reason(IoError::from_errno(ENOENT)),
            std::string(std::strerror(ENOENT)) + " (os error 2)");
  EXPECT_EQ(invalid_image_reason(ImageDecodeError{"unsupported image format"}), "unsupported image format");
}

}  // namespace
}  // namespace orbilux
