// Texts of the package download's responses: standard reason phrases and the
// Content-Length reading rule. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbilux {

// The standard reason phrase of `status` ("Not Found"), or nullptr.
const char* http_reason_phrase(int status);

// "Download request failed with status: 404 Not Found" (the unknown phrase
// "<unknown status code>").
std::string download_status_text(int status);

// The announced size: the first Content-Length field whose value is visible
// ASCII forming a decimal number (optionally after one '+') that fits 64 bits.
// Absent otherwise.
std::optional<std::uint64_t> announced_total(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace orbilux
