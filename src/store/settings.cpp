/*
 * Converts the three user settings to and from their JSON names, for the compact page payload, the
 * pretty state file, and command arguments. Each enumeration has a name table that drives both
 * parsing and the failure text listing every accepted name. Two templates share the parsing rule,
 * "a name string, or a one-key object with a null value": read_variant reads the strict parser's
 * JsonValue tree and read_variant_arg reads nlohmann::json command arguments. Writers always emit
 * the plain string form, using the canonical name of each value.
 */
#include "store/settings.h"

#include <array>

namespace orbilux {
namespace {

// Indexed by the ChangeFrequency value minus one. Manual (0) has no entry.
constexpr std::array<std::uint32_t, 4> INTERVALS = {300, 900, 3600, 86400};

// In the order a failure message lists them.
constexpr std::array<std::pair<std::string_view, ChangeFrequency>, 7> FREQUENCY_NAMES = {{
    {"manual", ChangeFrequency::Manual},
    {"every5Minutes", ChangeFrequency::Every5Minutes},
    {"every15Minutes", ChangeFrequency::Every15Minutes},
    {"every30Minutes", ChangeFrequency::Hourly},
    {"every6Hours", ChangeFrequency::Hourly},
    {"hourly", ChangeFrequency::Hourly},
    {"daily", ChangeFrequency::Daily},
}};

// Used for parsing and for listing names in the failure text. The writer uses display_scope_name
// instead.
constexpr std::array<std::pair<std::string_view, DisplayScope>, 2> SCOPE_NAMES = {{
    {"allDisplays", DisplayScope::AllDisplays},
    {"mainDisplay", DisplayScope::MainDisplay},
}};

// Lists every table name in table order. For "all" against the scope table the result is "unknown
// variant `all`, expected one of `allDisplays`, `mainDisplay`".
template <std::size_t N, class T>
std::string unknown_variant_text(std::string_view name,
                                 const std::array<std::pair<std::string_view, T>, N>& names) {
  std::string text = "unknown variant `";
  text += name;
  text += "`, expected one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += names[i].first;
    text += '`';
  }
  return text;
}

// The command-argument reader shared by both enumerations: a name as a string,
// or a map holding the name as its one key with a null value.
template <class T>
Result<T, std::string> read_variant_arg(const nlohmann::json& value, std::string_view key,
                                        std::string_view command,
                                        std::optional<T> (*parse_name)(std::string_view),
                                        std::string (*unknown)(std::string_view)) {
  // Every rejection is wrapped in the invalid-argument text naming the key and the command.
  auto reject = [&](const std::string& reason) { return err(invalid_argument_text(key, command, reason)); };
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object()) {
    // An empty object and an object with two names are both rejected here, before any name is
    // looked up.
    if (value.size() != 1) return reject("invalid type: expected a map with a single key");
    name = &value.begin().key();
    // Only JSON null counts as the variant's value. 1, {} and false are all rejected.
    if (!value.begin().value().is_null()) {
      return reject("invalid type: expected null as the value of variant `" + *name + "`");
    }
  } else {
    return reject("invalid type: expected a string or map");
  }
  // The lookup is exact, with no trimming or case folding, so "hourly " and "Hourly" both fail
  // here.
  std::optional<T> v = parse_name(*name);
  if (!v) return reject(unknown(*name));
  return *v;
}

// The text reader shared by both enumerations.
template <class T>
Result<T, JsonError> read_variant(const JsonValue& value, std::optional<T> (*parse_name)(std::string_view),
                                  std::string (*unknown)(std::string_view)) {
  // Applies the same rules as read_variant_arg, but the errors are bare JsonError messages with no
  // command prefix. A wrong type names the kind that was found.
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = &value.as_string();
  } else if (value.is_object()) {
    const auto& members = value.members();
    if (members.size() != 1) return err(JsonError{"expected a map with a single key"});
    name = &members[0].key;
    if (!members[0].value.is_null()) {
      return err(JsonError{"expected null as the value of variant `" + *name + "`"});
    }
  } else {
    return err(JsonError{"expected a string or map, found " + std::string(value.kind_name())});
  }
  std::optional<T> v = parse_name(*name);
  if (!v) return err(JsonError{unknown(*name)});
  return *v;
}

}  // namespace

// The cast relies on the enum values 0–4. Hourly (3) reads INTERVALS[2] = 3600. Manual (0), and
// any value above 4, gives nullopt.
std::optional<std::uint32_t> interval_secs(ChangeFrequency frequency) {
  auto index = static_cast<std::size_t>(frequency);
  if (index == 0 || index > INTERVALS.size()) return std::nullopt;
  return INTERVALS[index - 1];
}

// Returns canonical names only. The retired names are never written, so a state file with
// "every6Hours" is rewritten as "hourly".
std::string_view change_frequency_name(ChangeFrequency frequency) {
  switch (frequency) {
    case ChangeFrequency::Manual:
      return "manual";
    case ChangeFrequency::Every5Minutes:
      return "every5Minutes";
    case ChangeFrequency::Every15Minutes:
      return "every15Minutes";
    case ChangeFrequency::Hourly:
      return "hourly";
    case ChangeFrequency::Daily:
      return "daily";
  }
  // Reached only for a value outside the enumerators, which is written as "hourly".
  return "hourly";
}

// Any value other than MainDisplay is written as "allDisplays".
std::string_view display_scope_name(DisplayScope scope) {
  return scope == DisplayScope::MainDisplay ? "mainDisplay" : "allDisplays";
}

// A linear scan in table order. Several names may map to one value, but each name appears only
// once.
std::optional<ChangeFrequency> parse_change_frequency_name(std::string_view name) {
  for (const auto& [n, v] : FREQUENCY_NAMES) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<DisplayScope> parse_display_scope_name(std::string_view name) {
  for (const auto& [n, v] : SCOPE_NAMES) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::string unknown_change_frequency_text(std::string_view name) {
  return unknown_variant_text(name, FREQUENCY_NAMES);
}

std::string unknown_display_scope_text(std::string_view name) {
  return unknown_variant_text(name, SCOPE_NAMES);
}

nlohmann::ordered_json serialize_change_frequency(ChangeFrequency frequency) {
  return std::string(change_frequency_name(frequency));
}

nlohmann::ordered_json serialize_display_scope(DisplayScope scope) {
  return std::string(display_scope_name(scope));
}

// ordered_json keeps insertion order, so the keys always come out as frequency, displayScope,
// isPaused.
nlohmann::ordered_json app_settings_json(const AppSettings& settings) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["frequency"] = serialize_change_frequency(settings.frequency);
  j["displayScope"] = serialize_display_scope(settings.display_scope);
  j["isPaused"] = settings.is_paused;
  return j;
}

std::string serialize_app_settings(const AppSettings& settings) { return app_settings_json(settings).dump(); }

std::string serialize_app_settings_pretty(const AppSettings& settings) {
  return app_settings_json(settings).dump(2);
}

Result<ChangeFrequency, JsonError> deserialize_change_frequency(const JsonValue& value) {
  return read_variant<ChangeFrequency>(value, &parse_change_frequency_name, &unknown_change_frequency_text);
}

Result<DisplayScope, JsonError> deserialize_display_scope(const JsonValue& value) {
  return read_variant<DisplayScope>(value, &parse_display_scope_name, &unknown_display_scope_text);
}

Result<AppSettings, JsonError> deserialize_app_settings(const JsonValue& value) {
  // The callback's index follows FIELDS order: 0 is frequency, 1 is displayScope, and the default
  // branch is isPaused.
  static constexpr json::Field FIELDS[] = {{"frequency", true}, {"displayScope", true}, {"isPaused", true}};
  AppSettings settings;
  json::Status status =
      json::read_record(value, FIELDS, [&](std::size_t i, const JsonValue& v) -> json::Status {
        switch (i) {
          case 0: {
            auto f = deserialize_change_frequency(v);
            if (!f.ok()) return err(std::move(f).error());
            settings.frequency = f.value();
            return Ok{};
          }
          case 1: {
            auto d = deserialize_display_scope(v);
            if (!d.ok()) return err(std::move(d).error());
            settings.display_scope = d.value();
            return Ok{};
          }
          default:
            // json::read_bool fills is_paused. The tests show that 1, "true" and null are rejected
            // here.
            return json::read_bool(v, settings.is_paused);
        }
      });
  // The first failure from any field, or from the record's shape, is returned as-is, and
  // `settings` is discarded.
  if (!status.ok()) return err(std::move(status).error());
  return settings;
}

// The key and command names passed here become the prefix of every rejection text.
Result<ChangeFrequency, std::string> change_frequency_arg(const nlohmann::json& value) {
  return read_variant_arg<ChangeFrequency>(value, "frequency", "set_frequency", &parse_change_frequency_name,
                                           &unknown_change_frequency_text);
}

Result<DisplayScope, std::string> display_scope_arg(const nlohmann::json& value) {
  return read_variant_arg<DisplayScope>(value, "scope", "set_display_scope", &parse_display_scope_name,
                                        &unknown_display_scope_text);
}

// For example, ("scope", "set_display_scope", "invalid type: expected a string or map") gives
// "invalid argument `scope` for command `set_display_scope`: invalid type: expected a string or
// map".
std::string invalid_argument_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid argument `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

}  // namespace orbilux
