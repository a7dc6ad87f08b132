// HubbleImage: one archive image as it travels from the listing parser through
// the details check and the queue to the current wallpaper. Plain value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbilux {

struct HubbleImage {
  std::string id;
  std::string title;
  std::string credit;
  std::optional<std::string> date_captured;  // JSON key "dateCaptured"
  std::string image_url;                     // "imageUrl"
  std::optional<std::string> fallback_image_url;  // "fallbackImageUrl"
  std::string details_url;                   // "detailsUrl"
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;

  bool operator==(const HubbleImage&) const = default;
};

}  // namespace orbilux
