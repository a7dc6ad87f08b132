// HubbleImage: one archive image as it travels from the listing parser through
// the details check and the queue to the current wallpaper. Plain value type;
// the functions below are pure and may be called from any thread.
//
// JSON: every key always present, in declaration order, null for an absent value.
//   std::string out;
//   serialize_hubble_image(img, out);            // compact, for the page's payload
//   serialize_hubble_image_pretty(img, out, 1);  // state file: the image sits at indent
//                                                // level 1 (its key's line has 2 spaces)
//   auto r = deserialize_hubble_image(value);    // from a parse_strict() tree
//   auto r2 = deserialize_optional_hubble_image(value);  // null → no image
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/strict_json.h"

namespace orbilux {

struct HubbleImage {
  std::string id;
  std::string title;
  std::string credit;
  std::optional<std::string> date_captured;       // JSON key "dateCaptured"
  std::string image_url;                          // "imageUrl"
  std::optional<std::string> fallback_image_url;  // "fallbackImageUrl"
  std::string details_url;                        // "detailsUrl"
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;

  bool operator==(const HubbleImage&) const = default;
};

// The record as an ordered JSON object (nine keys, nulls for absent values), for
// callers that assemble a bigger document with nlohmann::ordered_json.
nlohmann::ordered_json hubble_image_to_json(const HubbleImage& image);

// Appends the record as compact JSON (no whitespace at all) to `out`.
void serialize_hubble_image(const HubbleImage& image, std::string& out);

// Appends the record pretty-printed with a two-space indent unit to `out`. The object
// starts where `out` ends; its pairs are indented indent_level + 1 units and its closing
// brace indent_level units (the level of the line that holds its key).
void serialize_hubble_image_pretty(const HubbleImage& image, std::string& out, int indent_level);

// Reads a record from an object (keys in any order, unknown keys skipped, a known key
// twice fails) or an array of exactly nine values. Nothing beyond JSON types is checked.
Result<HubbleImage, JsonError> deserialize_hubble_image(const JsonValue& value);
// Parses `text` strictly (parse_strict) and reads the record from it.
Result<HubbleImage, JsonError> deserialize_hubble_image(std::string_view text);
// null gives no image; anything else is read by deserialize_hubble_image.
Result<std::optional<HubbleImage>, JsonError> deserialize_optional_hubble_image(const JsonValue& value);

}  // namespace orbilux
