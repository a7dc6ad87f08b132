/*
 * Converts HubbleImage to and from JSON. hubble_image_to_json builds one ordered object with all
 * nine keys, nulls standing for empty optionals. The compact and pretty writers both dump that
 * object. The readers walk a parsed value with json::read_record, using the FIELDS table, whose
 * positions match the switch cases in deserialize_hubble_image.
 */
#include "hubble/hubble_image.h"

#include <utility>

#include "util/json_text.h"

namespace orbilux {
namespace {

// Key names, paired with whether a key may be missing. Tests show a missing detailsUrl fails while
// a missing width passes. The positions are the indices passed to the read_record callback, so
// reordering this table means reordering the switch.
constexpr json::Field FIELDS[] = {
    {"id", true},         {"title", true},
    {"credit", true},     {"dateCaptured", false},
    {"imageUrl", true},   {"fallbackImageUrl", false},
    {"detailsUrl", true}, {"width", false},
    {"height", false},
};

// Maps an empty optional to JSON null rather than leaving the key out, so every key is always
// written.
template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Assigning keys in this order fixes the output key order, because ordered_json keeps insertion
// order.
nlohmann::ordered_json hubble_image_to_json(const HubbleImage& image) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = image.id;
  j["title"] = image.title;
  j["credit"] = image.credit;
  j["dateCaptured"] = optional_json(image.date_captured);
  j["imageUrl"] = image.image_url;
  j["fallbackImageUrl"] = optional_json(image.fallback_image_url);
  j["detailsUrl"] = image.details_url;
  j["width"] = optional_json(image.width);
  j["height"] = optional_json(image.height);
  return j;
}

void serialize_hubble_image(const HubbleImage& image, std::string& out) {
  out += compact_json(hubble_image_to_json(image));
}

// Pretty dumping gives exactly ten line feeds for nine keys: one after the opening brace and one
// after each pair. Each line feed gets `shift` appended, so the reserve is exact. The first line
// is not shifted, so the opening brace continues the caller's current line.
void serialize_hubble_image_pretty(const HubbleImage& image, std::string& out, int indent_level) {
  const std::string text = pretty_json(hubble_image_to_json(image));
  // A negative indent_level is treated as 0. Level 1, for example, adds two spaces, so pairs sit
  // at 4 spaces and the closing brace at 2.
  const std::string shift(static_cast<std::size_t>(indent_level > 0 ? indent_level : 0) * 2, ' ');
  out.reserve(out.size() + text.size() + 10 * shift.size());
  // Dumped strings hold no raw line feed, so every line feed starts a new line.
  for (char c : text) {
    out += c;
    if (c == '\n') out += shift;
  }
}

Result<HubbleImage, JsonError> deserialize_hubble_image(const JsonValue& value) {
  HubbleImage image;
  // `i` is the FIELDS position of the key found. Each case writes straight into `image`, which is
  // returned only if the whole record reads.
  auto status = json::read_record(value, FIELDS, [&](std::size_t i, const JsonValue& v) {
    switch (i) {
      case 0:
        return json::read_string(v, image.id);
      case 1:
        return json::read_string(v, image.title);
      case 2:
        return json::read_string(v, image.credit);
      case 3:
        return json::read_optional_string(v, image.date_captured);
      case 4:
        return json::read_string(v, image.image_url);
      case 5:
        return json::read_optional_string(v, image.fallback_image_url);
      case 6:
        return json::read_string(v, image.details_url);
      case 7:
        return json::read_optional_uint32(v, image.width);
      // Index 8 (height) lands here, since FIELDS has nine entries.
      default:
        return json::read_optional_uint32(v, image.height);
    }
  });
  if (!status) return err(std::move(status).error());
  return image;
}

Result<HubbleImage, JsonError> deserialize_hubble_image(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return err(std::move(value).error());
  return deserialize_hubble_image(*value);
}

// Only null gives an empty result. A number, string or other non-object is handed on and fails
// there.
Result<std::optional<HubbleImage>, JsonError> deserialize_optional_hubble_image(const JsonValue& value) {
  if (value.is_null()) return std::optional<HubbleImage>();
  auto image = deserialize_hubble_image(value);
  if (!image) return err(std::move(image).error());
  return std::optional<HubbleImage>(std::move(image).value());
}

}  // namespace orbilux
