// The user's three settings: how often the wallpaper changes, which displays
// receive it, and whether automatic changes are paused; their JSON names, the
// writers of the page payload and the state file, and the readers of command
// arguments. Plain values and pure functions: callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"
#include "util/strict_json.h"
#include "wallpaper/display_scope.h"

namespace orbilux {

enum class ChangeFrequency : std::uint8_t {
  Manual = 0,          // "manual"
  Every5Minutes = 1,   // "every5Minutes"
  Every15Minutes = 2,  // "every15Minutes"
  Hourly = 3,          // "hourly"
  Daily = 4,           // "daily"
};

// Seconds between automatic changes; none for Manual.
std::optional<std::uint32_t> interval_secs(ChangeFrequency frequency);

struct AppSettings {
  ChangeFrequency frequency = ChangeFrequency::Hourly;     // "frequency"
  DisplayScope display_scope = DisplayScope::AllDisplays;  // "displayScope"
  bool is_paused = false;                                  // "isPaused"

  bool operator==(const AppSettings&) const = default;
};

// The JSON names that are written.
std::string_view change_frequency_name(ChangeFrequency frequency);
std::string_view display_scope_name(DisplayScope scope);

// Maps one accepted name to its value, the two retired names included (both
// read as Hourly so that older state files keep working). Exact match only.
std::optional<ChangeFrequency> parse_change_frequency_name(std::string_view name);
std::optional<DisplayScope> parse_display_scope_name(std::string_view name);

// The failure text for a name that is no variant: names the text and lists
// every accepted name.
std::string unknown_change_frequency_text(std::string_view name);
std::string unknown_display_scope_text(std::string_view name);

// JSON values for the writers. Both the compact page payload and the pretty
// state file are dumps of these (compact: dump(), state file: dump(2)).
nlohmann::ordered_json serialize_change_frequency(ChangeFrequency frequency);
nlohmann::ordered_json serialize_display_scope(DisplayScope scope);
nlohmann::ordered_json app_settings_json(const AppSettings& settings);
std::string serialize_app_settings(const AppSettings& settings);         // compact
std::string serialize_app_settings_pretty(const AppSettings& settings);  // two-space indent

// Readers of a parse_strict() tree (the state file). A frequency or scope is
// its name as a string, or an object holding the name as its one key with a
// null value. Settings are an object with all three keys (unknown keys skipped,
// a key twice fails) or an array of the three values.
Result<ChangeFrequency, JsonError> deserialize_change_frequency(const JsonValue& value);
Result<DisplayScope, JsonError> deserialize_display_scope(const JsonValue& value);
Result<AppSettings, JsonError> deserialize_app_settings(const JsonValue& value);

// Readers of the command arguments `frequency` (set_frequency) and `scope`
// (set_display_scope), given the argument's parsed JSON value. The error is the
// invalid-argument rejection text, naming the key, the command and the reason.
Result<ChangeFrequency, std::string> change_frequency_arg(const nlohmann::json& value);
Result<DisplayScope, std::string> display_scope_arg(const nlohmann::json& value);

// The invalid-argument rejection text the shell sends for any command whose
// argument `key` is missing or malformed.
std::string invalid_argument_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace orbilux
