// CacheError: the failures of taking a downloaded image into the cache, and
// their display texts, which are what the user sees. Plain value types: build,
// format and move them on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "image/image_decoder.h"
#include "util/io_error.h"

namespace orbilux {

struct CacheError {
  struct InvalidImage {
    std::string reason;
  };
  struct ResolutionTooLow {
    std::uint32_t width;
    std::uint32_t height;
  };
  struct BadAspect {
    std::uint32_t width;
    std::uint32_t height;
  };
  struct Io {
    IoError error;
  };

  using Variant = std::variant<InvalidImage, ResolutionTooLow, BadAspect, Io>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  CacheError(V&& v) : value(std::forward<V>(v)) {}

  Variant value;
};

std::string fmt_cache_error(const CacheError& e);

// The reason text of CacheError::InvalidImage built from a lower-level failure:
// the failure's own display text; the failure itself is consumed.
std::string invalid_image_reason(IoError e);
std::string invalid_image_reason(ImageDecodeError e);

}  // namespace orbilux
