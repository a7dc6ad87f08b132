/*
 * Pins the exact user-facing text for each HubbleError alternative. For Oversized it also pins the
 * mebibyte rounding at small, fractional and extreme sizes.
 */
#include "hubble/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace orbilux {
namespace {

TEST(HubbleErrorText, EveryVariant) {
  struct Case {
    HubbleError error;
    std::string text;
  };
  // Oversized worked values: 104857601 bytes is one byte over 100 MiB and still shows 100.0. 1000
  // MiB plus 943718 bytes shows 1000.9. UINT64_MAX shows 2^44 MiB exactly, because the conversion
  // to double rounds it up to 2^64.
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

}  // namespace
}  // namespace orbilux
