// Writing JSON text: the one writer for everything the program sends or
// stores as JSON (the page's replies and events, the image record, the state
// file), and a direct string writer for the page's state payload, which is
// written for every command reply and event and carries a preview of tens of
// KB. Pure functions: callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orbilux {

// A JSON value as compact text (no whitespace), non-ASCII characters as
// UTF-8. A text that is not UTF-8 is written with U+FFFD in place of the bad
// bytes rather than thrown on: texts may quote outside data.
std::string compact_json(const nlohmann::json& value);
std::string compact_json(const nlohmann::ordered_json& value);

// The same, pretty-printed: two-space indent, ": " after a key, "[]" for an
// empty array, no final line break.
std::string pretty_json(const nlohmann::ordered_json& value);

// A text as a JSON string literal (compact_json of the text).
std::string json_string(std::string_view text);

// Appends `text` as a JSON string: quote, backslash and control characters
// escaped as nlohmann::json writes them, other characters as UTF-8; invalid
// UTF-8 becomes U+FFFD, so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

}  // namespace orbilux
