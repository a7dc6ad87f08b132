// Writing JSON text directly, for the page's state payload, which is written
// for every command reply and event and carries a preview of tens of KB.
// Pure functions: callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace orbilux {

// Appends `text` as a JSON string: quote, backslash and control characters
// escaped as nlohmann::json writes them, other characters as UTF-8; invalid
// UTF-8 becomes U+FFFD, so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

}  // namespace orbilux
