/*
 * Turns each CacheError variant into the sentence the user sees and builds InvalidImage reasons
 * from lower-level failures, using each failure's own display text.
 */
#include "cache/cache_error.h"

#include <utility>

#include "util/overloaded.h"

namespace orbilux {
namespace {

// "×" (U+00D7) as its UTF-8 bytes.
constexpr const char* TIMES_SIGN = "\xC3\x97";

// Joins width and height with the multiplication sign, so 1600 and 900 give "1600×900".
std::string dims(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + TIMES_SIGN + std::to_string(h);
}

}  // namespace

std::string fmt_cache_error(const CacheError& e) {
  return std::visit(
      Overloaded{
          [](const CacheError::InvalidImage& i) {
            return "Downloaded file was not a valid or complete image: " + i.reason;
          },
          [](const CacheError::ResolutionTooLow& r) {
            // The 1920×1080 threshold is written here as text; it does not read
            // MIN_WALLPAPER_WIDTH or MIN_WALLPAPER_HEIGHT, so it must be kept in step with them by
            // hand.
            return "Image resolution (" + dims(r.width, r.height) + ") is below the 1920" + TIMES_SIGN +
                   "1080 wallpaper threshold";
          },
          [](const CacheError::BadAspect& b) {
            return "Image aspect ratio (" + dims(b.width, b.height) +
                   ") is not suitable for a widescreen desktop";
          },
          [](const CacheError::Io& io) { return "Cache file I/O error: " + io.error.description(); },
      },
      e.value);
}

std::string invalid_image_reason(IoError e) { return e.description(); }

// The parameter is taken by value, so the message is moved out rather than copied.
std::string invalid_image_reason(ImageDecodeError e) { return std::move(e.message); }

}  // namespace orbilux
