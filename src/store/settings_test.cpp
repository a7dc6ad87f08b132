/*
 * Tests the settings conversions end to end. The text readers are driven through parse_strict, so
 * each case exercises both the strict parser and the reader. Table-driven cases cover intervals,
 * the canonical names and their round trip, the retired names, both variant forms, rejected
 * shapes, and the exact failure texts. The command-argument readers are checked with
 * nlohmann::json values, including the common invalid-argument prefix.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

namespace orbilux {
namespace {

// A parse error and a reader error both come back as a JsonError, so a case only records whether
// the whole read failed.
Result<ChangeFrequency, JsonError> frequency_from_text(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc.ok()) return err(std::move(doc).error());
  return deserialize_change_frequency(doc.value());
}

Result<AppSettings, JsonError> settings_from_text(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc.ok()) return err(std::move(doc).error());
  return deserialize_app_settings(doc.value());
}

// Each frequency is checked three ways: its interval, its written name, and that the written name
// reads back to the same value.
TEST(ChangeFrequency, IntervalsAndNames) {
  struct Case {
    ChangeFrequency f;
    std::optional<std::uint32_t> secs;
    const char* name;
  };
  const Case cases[] = {
      {ChangeFrequency::Manual, std::nullopt, "manual"},
      {ChangeFrequency::Every5Minutes, 300, "every5Minutes"},
      {ChangeFrequency::Every15Minutes, 900, "every15Minutes"},
      {ChangeFrequency::Hourly, 3600, "hourly"},
      {ChangeFrequency::Daily, 86400, "daily"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interval_secs(c.f), c.secs);
    // The writer emits the bare quoted string form, never the one-key object form.
    EXPECT_EQ(serialize_change_frequency(c.f).dump(), std::string("\"") + c.name + "\"");
    // Every written name reads back as the same value.
    auto back = frequency_from_text(serialize_change_frequency(c.f).dump());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), c.f);
  }
  EXPECT_EQ(serialize_display_scope(DisplayScope::AllDisplays).dump(), "\"allDisplays\"");
  EXPECT_EQ(serialize_display_scope(DisplayScope::MainDisplay).dump(), "\"mainDisplay\"");
}

TEST(ChangeFrequency, TextReader) {
  struct Case {
    const char* json;
    std::optional<ChangeFrequency> expected;  // none: the read fails
  };
  // Whitespace around the JSON value is accepted, but the name inside the quotes must match
  // exactly. Case, padding and the empty name all fail, and so does any value that is not a string
  // or object.
  const Case cases[] = {
      {R"("every30Minutes")", ChangeFrequency::Hourly},
      {R"("every6Hours")", ChangeFrequency::Hourly},
      {R"( "daily" )", ChangeFrequency::Daily},
      {R"({"daily":null})", ChangeFrequency::Daily},
      {R"({ "every5Minutes" : null })", ChangeFrequency::Every5Minutes},
      {R"({"every6Hours":null})", ChangeFrequency::Hourly},
      {R"("Hourly")", std::nullopt},
      {R"("HOURLY")", std::nullopt},
      {R"(" hourly")", std::nullopt},
      {R"("")", std::nullopt},
      {R"({"daily":1})", std::nullopt},
      {R"({"daily":{}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"daily":null,"hourly":null})", std::nullopt},
      {R"({"daily":null,"daily":null})", std::nullopt},
      {R"({"Daily":null})", std::nullopt},
      {R"(3)", std::nullopt},
      {R"(true)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(["daily"])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = frequency_from_text(c.json);
    // On an unexpected failure the reader's message is printed to help diagnosis.
    ASSERT_EQ(r.ok(), c.expected.has_value()) << (r.ok() ? "" : r.error().message);
    if (c.expected) {
      EXPECT_EQ(r.value(), *c.expected);
    }
  }
}

// The expected text is the full name table in its order, retired names included.
TEST(ChangeFrequency, UnknownNameTextListsEveryAcceptedName) {
  auto r = frequency_from_text(R"("Hourly")");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "unknown variant `Hourly`, expected one of `manual`, `every5Minutes`, `every15Minutes`, "
            "`every30Minutes`, `every6Hours`, `hourly`, `daily`");
  auto doc = parse_strict(R"("all")");
  ASSERT_TRUE(doc.ok());
  auto s = deserialize_display_scope(doc.value());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "unknown variant `all`, expected one of `allDisplays`, `mainDisplay`");
}

TEST(AppSettings, WritersCompactAndPretty) {
  // Each setting differs from its default, so a write that ignored any field would fail the
  // comparison.
  AppSettings s{ChangeFrequency::Every15Minutes, DisplayScope::MainDisplay, true};
  EXPECT_EQ(serialize_app_settings(s),
            R"({"frequency":"every15Minutes","displayScope":"mainDisplay","isPaused":true})");
  // Default settings written with a two-space indent, key order fixed by the insertion order of
  // ordered_json.
  EXPECT_EQ(
      serialize_app_settings_pretty(AppSettings{}),
      "{\n  \"frequency\": \"hourly\",\n  \"displayScope\": \"allDisplays\",\n  \"isPaused\": false\n}");
}

TEST(AppSettings, TextReader) {
  struct Case {
    const char* json;
    std::optional<AppSettings> expected;
  };
  const AppSettings daily_main_paused{ChangeFrequency::Daily, DisplayScope::MainDisplay, true};
  // The accepted inputs include any key order, an unknown key holding a nested value, the object
  // form for a variant, and the three-element array form. The rejected inputs include a missing
  // key, a wrong type for isPaused, a repeated key, and an array of the wrong length.
  const Case cases[] = {
      {R"({"frequency":"daily","displayScope":"mainDisplay","isPaused":true})", daily_main_paused},
      {R"({"isPaused":true,"displayScope":"mainDisplay","frequency":"daily"})", daily_main_paused},
      {R"({"frequency":"daily","x":[1,[2,{"y":[]}]],"displayScope":{"mainDisplay":null},"isPaused":true})",
       daily_main_paused},
      {R"(["daily","mainDisplay",true])", daily_main_paused},
      {R"({"frequency":"every30Minutes","displayScope":"allDisplays","isPaused":false})", AppSettings{}},
      {R"({"frequency":"daily","displayScope":"mainDisplay"})", std::nullopt},
      {R"({"frequency":"daily","displayScope":"mainDisplay","isPaused":1})", std::nullopt},
      {R"({"frequency":"daily","displayScope":"mainDisplay","isPaused":"true"})", std::nullopt},
      {R"({"frequency":"daily","displayScope":"mainDisplay","isPaused":null})", std::nullopt},
      {R"({"frequency":"daily","frequency":"daily","displayScope":"mainDisplay","isPaused":true})",
       std::nullopt},
      {R"({"frequency":3,"displayScope":"mainDisplay","isPaused":true})", std::nullopt},
      {R"(["daily","mainDisplay"])", std::nullopt},
      {R"(["daily","mainDisplay",true,false])", std::nullopt},
      {R"("daily")", std::nullopt},
  };
  // Every accepted case must equal its expected settings exactly, using the defaulted operator==.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = settings_from_text(c.json);
    ASSERT_EQ(r.ok(), c.expected.has_value()) << (r.ok() ? "" : r.error().message);
    if (c.expected) {
      EXPECT_EQ(r.value(), *c.expected);
    }
  }
}

// The arguments are built as nlohmann::json values: string literals become strings and nullptr
// becomes JSON null.
TEST(CommandArguments, FrequencyAndScope) {
  using nlohmann::json;
  struct Case {
    json arg;
    std::optional<ChangeFrequency> expected;
  };
  const Case cases[] = {
      {"every6Hours", ChangeFrequency::Hourly},
      {"every30Minutes", ChangeFrequency::Hourly},
      {"manual", ChangeFrequency::Manual},
      {json::parse(R"({"daily":null})"), ChangeFrequency::Daily},
      {json::parse(R"({"daily":1})"), std::nullopt},
      {json::parse(R"({})"), std::nullopt},
      {json::parse(R"({"daily":null,"hourly":null})"), std::nullopt},
      {"Hourly", std::nullopt},
      {3, std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({"daily"}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg.dump());
    auto r = change_frequency_arg(c.arg);
    ASSERT_EQ(r.ok(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(r.value(), *c.expected);
    } else {
      // rfind with start 0 returns 0 only when the error begins with the invalid-argument prefix.
      EXPECT_EQ(r.error().rfind("invalid argument `frequency` for command `set_frequency`: ", 0), 0u)
          << r.error();
    }
  }
  // The trailing space is kept, so the rejection quotes the name exactly as given.
  auto bad = change_frequency_arg("hourly ");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("unknown variant `hourly `"), std::string::npos);

  auto main_display = display_scope_arg("mainDisplay");
  ASSERT_TRUE(main_display.ok());
  EXPECT_EQ(main_display.value(), DisplayScope::MainDisplay);
  auto all = display_scope_arg(json::parse(R"({"allDisplays":null})"));
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value(), DisplayScope::AllDisplays);
  // A number is neither a string nor a map, so the rejection comes before any name lookup.
  auto wrong = display_scope_arg(1);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(
      wrong.error(),
      "invalid argument `scope` for command `set_display_scope`: invalid type: expected a string or map");
}

}  // namespace
}  // namespace orbilux
