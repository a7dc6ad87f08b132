/*
 * Writes JSON text in two ways: compact_json and pretty_json hand a value to nlohmann's dump,
 * while append_json_string escapes a string itself, repairing invalid UTF-8 first; json_string
 * goes through compact_json.
 */
#include "util/json_text.h"

#include "util/hex.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace orbilux {
namespace {

void append_escaped(std::string& out, std::string_view s) {
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes of 0x20 and above, other than quote and backslash, are copied later in one run with
    // their neighbours; this includes 0x7f and every UTF-8 byte.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        append_hex_byte(out, c);
    }
  }
  out.append(s.data() + run, s.size() - run);
}

}  // namespace

std::string compact_json(const nlohmann::json& value) {
  // An indent of -1 makes dump write no whitespace, and the replace handler puts U+FFFD for bad
  // bytes instead of throwing.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_string(std::string_view text) { return compact_json(nlohmann::json(std::string(text))); }

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Only text that fails the check is copied through the repair.
  if (is_well_formed_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, to_valid_utf8(text));
  }
  out += '"';
}

}  // namespace orbilux
