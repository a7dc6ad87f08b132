/*
 * Tests the state file's text and the reading and writing around it. The expected output is pinned
 * byte for byte for a fully set state and for the defaults, and writing then reading is checked to
 * round-trip both values and text. A table of malformed or wrongly shaped texts must be refused as
 * a whole, and a second table of legal variants must be read with the page number brought into
 * range. Further tests cover the legacy frequency, histories kept at full length, an atomic save
 * that leaves only state.json, and a failed save that keeps the previous file.
 */
#include "store/state_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "store/test_support.h"

namespace orbilux {
namespace {

HubbleImage sample_image() {
  HubbleImage img;
  img.id = "heic2007a";
  img.title = "Cosmic \"cliffs\" \\ é";
  img.credit = "ESA/Hubble & NASA";
  img.date_captured = "2020";
  img.image_url = "https://cdn.esahubble.org/archives/images/wallpaper5/heic2007a.jpg";
  img.fallback_image_url = "https://cdn.esahubble.org/archives/images/large/heic2007a.jpg";
  img.details_url = "https://esahubble.org/images/heic2007a/";
  img.width = 2560;
  img.height = 1440;
  return img;
}

// Every optional value is set, so each key is written with a value rather than null. The next
// change is 2^64-1, so the full 64-bit range must survive writing and reading. One id holds a tab,
// which must come out as \t. The empty hash list must come out as [].
PersistedState full_state() {
  PersistedState p;
  p.settings = {ChangeFrequency::Daily, DisplayScope::MainDisplay, true};
  p.current_image = sample_image();
  p.current_file_path = "/home/u/.local/share/Orbilux/Wallpapers/heic2007a-1a2b3c4d.jpg";
  p.current_content_hash = std::string(64, 'a');
  p.next_change_epoch_secs = 18446744073709551615ull;
  p.next_page_number = 25;
  p.recent_image_ids = {"a", "b\tc"};
  p.recent_content_hashes = {};
  return p;
}

// Pins both the full state and the default state. The defaults are hourly, all displays, not
// paused, page 1, every optional value null and both lists empty.
TEST(StateFile, WritesTheExactPrettyText) {
  auto text = serialize_persisted_state(full_state());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), R"({
  "settings": {
    "frequency": "daily",
    "displayScope": "mainDisplay",
    "isPaused": true
  },
  "currentImage": {
    "id": "heic2007a",
    "title": "Cosmic \"cliffs\" \\ é",
    "credit": "ESA/Hubble & NASA",
    "dateCaptured": "2020",
    "imageUrl": "https://cdn.esahubble.org/archives/images/wallpaper5/heic2007a.jpg",
    "fallbackImageUrl": "https://cdn.esahubble.org/archives/images/large/heic2007a.jpg",
    "detailsUrl": "https://esahubble.org/images/heic2007a/",
    "width": 2560,
    "height": 1440
  },
  "currentFilePath": "/home/u/.local/share/Orbilux/Wallpapers/heic2007a-1a2b3c4d.jpg",
  "currentContentHash": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "nextChangeEpochSecs": 18446744073709551615,
  "nextPageNumber": 25,
  "recentImageIds": [
    "a",
    "b\tc"
  ],
  "recentContentHashes": []
})");

  auto defaults = serialize_persisted_state(PersistedState{});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.value(), R"({
  "settings": {
    "frequency": "hourly",
    "displayScope": "allDisplays",
    "isPaused": false
  },
  "currentImage": null,
  "currentFilePath": null,
  "currentContentHash": null,
  "nextChangeEpochSecs": null,
  "nextPageNumber": 1,
  "recentImageIds": [],
  "recentContentHashes": []
})");
}

// Comparing the values and then the text of a second serialisation shows that reader and writer
// agree on every field. It also shows that neither changes a value the other then writes
// differently.
TEST(StateFile, WriteThenReadGivesTheSameValuesAndText) {
  for (const PersistedState& p : {full_state(), PersistedState{}}) {
    auto text = serialize_persisted_state(p);
    ASSERT_TRUE(text.ok());
    auto back = deserialize_persisted_state(text.value());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), p);
    auto again = serialize_persisted_state(back.value());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), text.value());
  }
}

// The byte 0xFF cannot occur in UTF-8, so the path has no text form; the error string is checked
// word for word.
TEST(StateFile, PathThatIsNotUnicodeIsNotWritten) {
  PersistedState p;
  p.current_file_path = std::filesystem::path("/tmp/bad\xff.jpg");
  auto text = serialize_persisted_state(p);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

// A minimal valid file, with `{SETTINGS}` etc. standing for the values a case replaces.
std::string state_text(
    std::string settings = R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
    std::string next = "null", std::string page = "3", std::string ids = R"(["a"])", std::string extra = "") {
  // Builds compact one-line JSON with the keys in file order. `extra` is spliced in after the last
  // key and before the closing brace, so a case can add unknown or repeated keys. With no
  // arguments, the page is 3, the next change is null and the ids are ["a"].
  return R"({"settings":)" + settings + R"(,"currentImage":null,"currentFilePath":null,)" +
         R"("currentContentHash":null,"nextChangeEpochSecs":)" + next + R"(,"nextPageNumber":)" + page +
         R"(,"recentImageIds":)" + ids + R"(,"recentContentHashes":[])" + extra + "}";
}

// Gives `depth` opening brackets followed by as many closing ones. As the value of a key in the
// top-level object, it adds one level: nested(127) makes 128 levels in all, and nested(126) makes
// 127.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// The first assertion shows that the unchanged base text is accepted, so each case below fails
// only through its own change.
TEST(StateFile, RejectedFiles) {
  ASSERT_TRUE(deserialize_persisted_state(state_text()).ok());
  const std::string valid = state_text();
  struct Case {
    const char* what;
    std::string text;
  };
  // The NUL-inside-a-string case builds its std::string with an explicit length of 7 so that the
  // embedded NUL is kept. The number cases show that only plain non-negative integers are
  // accepted: -1, 1.5 and 1e3 fail, and so do 2^64 for the next change and 2^32 for the page.
  // Repeating settings, or currentImage even after a null, is refused, while a repeated unknown
  // key is accepted in the next test. An array of seven or nine values is refused, while eight are
  // read in the next test.
  const Case cases[] = {
      {"empty text", ""},
      {"only whitespace", " \n\t"},
      {"byte-order mark", "\xEF\xBB\xBF" + valid},
      {"NUL after the value", valid + std::string(1, '\0')},
      {"NUL inside a string",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3",
                  std::string("[\"a\0b\"]", 7))},
      {"text after the value", valid + "x"},
      {"a second value", valid + "{}"},
      {"a comment", "// c\n" + valid},
      {"a block comment", valid.substr(0, 1) + "/* c */" + valid.substr(1)},
      {"trailing comma in the object", valid.substr(0, valid.size() - 1) + ",}"},
      {"trailing comma in a list",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3",
                  R"(["a",])")},
      {"top level is a string", R"("settings")"},
      {"top level is null", "null"},
      {"settings twice",
       state_text().substr(0, state_text().size() - 1) +
           R"(,"settings":{"frequency":"hourly","displayScope":"allDisplays","isPaused":false}})"},
      {"an optional key twice after null",
       state_text("{\"frequency\":\"hourly\",\"displayScope\":\"allDisplays\",\"isPaused\":false}", "null",
                  "3", R"(["a"])", R"(,"currentImage":null)")},
      {"settings without isPaused", state_text(R"({"frequency":"hourly","displayScope":"allDisplays"})")},
      {"settings with a capitalised frequency",
       state_text(R"({"frequency":"Hourly","displayScope":"allDisplays","isPaused":false})")},
      {"missing recentImageIds",
       R"({"settings":{"frequency":"hourly","displayScope":"allDisplays","isPaused":false},"nextPageNumber":1,"recentContentHashes":[]})"},
      {"missing settings", R"({"nextPageNumber":1,"recentImageIds":[],"recentContentHashes":[]})"},
      {"next change -1",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "-1")},
      {"next change 1.5",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "1.5")},
      {"next change 1e3",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "1e3")},
      {"next change 1e400",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "1e400")},
      {"next change of 400 digits",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
                  std::string(400, '9'))},
      {"a malformed big number in a skipped key",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3",
                  R"(["a"])", R"(,"x":01e400)")},
      {"next change 2^64",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
                  "18446744073709551616")},
      {"next change as a string",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "\"5\"")},
      {"page 2^32", state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
                               "null", "4294967296")},
      {"page null",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "null")},
      {"page 3.0",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3.0")},
      {"a null id", state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
                               "null", "3", R"(["a",null])")},
      {"a number id", state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
                                 "null", "3", R"([1])")},
      {"ids not a list", state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
                                    "null", "3", R"("a")")},
      {"raw control character in a string",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3",
                  "[\"a\tb\"]")},
      {"malformed escape",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3",
                  R"(["a\x"])")},
      {"lone surrogate escape",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3",
                  R"(["\ud800"])")},
      {"invalid UTF-8", state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})",
                                   "null", "3", "[\"\xC3\x28\"]")},
      {"nesting of 128 inside a skipped key",
       state_text(R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "3",
                  R"(["a"])", ",\"junk\":" + nested(127))},
      {"current image with a title of null",
       R"({"settings":{"frequency":"hourly","displayScope":"allDisplays","isPaused":false},"currentImage":{"id":"a","title":null,"credit":"c","imageUrl":"u","detailsUrl":"d"},"nextPageNumber":1,"recentImageIds":[],"recentContentHashes":[]})"},
      {"array form with seven values",
       R"([{"frequency":"hourly","displayScope":"allDisplays","isPaused":false},null,null,null,null,1,[]])"},
      {"array form with nine values",
       R"([{"frequency":"hourly","displayScope":"allDisplays","isPaused":false},null,null,null,null,1,[],[],null])"},
  };
  // Each case is checked twice, by the reader alone and through inner_state_from_file.
  // SCOPED_TRACE names the case in any failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(deserialize_persisted_state(c.text).ok());
    // A rejected file gives the defaults as a whole.
    bool rejected = false;
    InnerState inner = inner_state_from_file(c.text, &rejected);
    EXPECT_EQ(persisted_state_of(inner), PersistedState{});
    // A refused text must raise the flag and still give the defaults, not part of what was read.
    EXPECT_TRUE(rejected);
  }
}

// Every case uses the daily frequency, so the check below shows that settings were read from the
// text; the default is hourly.
TEST(StateFile, AcceptedVariants) {
  const std::string settings = R"({"frequency":"daily","displayScope":"allDisplays","isPaused":false})";
  struct Case {
    const char* what;
    std::string text;
    std::uint32_t page;  // after the clamp
    std::optional<std::uint64_t> next;
  };
  // Pages 0, 26 and 2^32-1 all become 1 while 25 stays, so 25 is the highest page kept in this
  // build. A skipped key may hold numbers that the typed fields refuse, such as 1e400 or 400
  // digits, but 01e400 was refused above for its form. In the array form the eight values follow
  // the key order: 12 is the next change and 6 the page.
  const Case cases[] = {
      {"page 0 becomes 1", state_text(settings, "null", "0"), 1, std::nullopt},
      {"page 26 becomes 1", state_text(settings, "null", "26"), 1, std::nullopt},
      {"page 2^32-1 becomes 1", state_text(settings, "null", "4294967295"), 1, std::nullopt},
      {"page 25 stays", state_text(settings, "null", "25"), 25, std::nullopt},
      {"a past next change stays", state_text(settings, "5", "1"), 1, 5},
      {"the largest next change", state_text(settings, "18446744073709551615", "1"), 1,
       18446744073709551615ull},
      {"whitespace everywhere", " \r\n\t" + state_text(settings, " 7 ", " 2 ") + " \n", 2, 7},
      {"an extra key holding nested values",
       state_text(settings, "null", "4", R"(["a"])", R"(,"extra":[[1,{"x":[true,null]}],-1.5e9])"), 4,
       std::nullopt},
      {"nesting of 127 inside a skipped key",
       state_text(settings, "null", "4", R"(["a"])", ",\"junk\":" + nested(126)), 4, std::nullopt},
      {"an unknown key given twice", state_text(settings, "null", "4", R"(["a"])", R"(,"x":1,"x":2)"), 4,
       std::nullopt},
      // A skipped number is checked for its form only, whatever its size.
      {"skipped numbers of every size",
       state_text(settings, "null", "4", R"(["a"])",
                  R"(,"a":1e400,"b":-1E+999,"c":)" + std::string(400, '9') +
                      R"(,"d":123456789012345678901234567890,"e":-0,"f":1.5E-7,"g":[2e308])"),
       4, std::nullopt},
      {"only the required keys",
       R"({"settings":)" + settings +
           R"(,"nextPageNumber":9,"recentImageIds":["a"],"recentContentHashes":[]})",
       9, std::nullopt},
      {"the array form", "[" + settings + R"(,null,null,null,12,6,["a"],[]])", 6, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(deserialize_persisted_state(c.text).ok()) << deserialize_persisted_state(c.text).error();
    // Starting the flag at true shows that inner_state_from_file clears it and does not merely
    // leave it alone.
    bool rejected = true;
    InnerState inner = inner_state_from_file(c.text, &rejected);
    EXPECT_FALSE(rejected);
    EXPECT_EQ(inner.settings.frequency, ChangeFrequency::Daily);
    EXPECT_EQ(inner.next_page_number, c.page);
    EXPECT_EQ(inner.next_change_epoch_secs, c.next);
    // The default `ids` argument is ["a"] in every case, including the ones built by hand.
    EXPECT_EQ(inner.recent_image_ids, std::vector<std::string>{"a"});
  }
}

// An absent file gives the defaults without raising the flag, unlike a refused text.
TEST(StateFile, NoFileIsNoRejection) {
  bool rejected = true;
  EXPECT_EQ(persisted_state_of(inner_state_from_file(std::nullopt, &rejected)), PersistedState{});
  EXPECT_FALSE(rejected);
}

// The old value every30Minutes is read as Hourly, and the next save writes "hourly". The search
// matches the pretty form with ": ".
TEST(StateFile, LegacyFrequencyIsSavedAsHourly) {
  InnerState inner = inner_state_from_file(
      state_text(R"({"frequency":"every30Minutes","displayScope":"allDisplays","isPaused":false})"));
  EXPECT_EQ(inner.settings.frequency, ChangeFrequency::Hourly);
  auto text = serialize_persisted_state(persisted_state_of(inner));
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text.value().find("\"frequency\": \"hourly\""), std::string::npos);
}

TEST(StateFile, HistoriesAreKeptAsRead) {
  std::string ids = "[";
  // 250 ids are built from i % 240, so ids 0 to 9 occur twice. The last one is 249 % 240 = 9,
  // which gives "9". The list is longer than the 200 ids the program writes, and it must still
  // come back whole, with nothing trimmed or merged.
  for (int i = 0; i < 250; ++i) ids += (i ? ",\"" : "\"") + std::to_string(i % 240) + "\"";
  ids += "]";
  InnerState inner = inner_state_from_file(state_text(
      R"({"frequency":"hourly","displayScope":"allDisplays","isPaused":false})", "null", "1", ids));
  ASSERT_EQ(inner.recent_image_ids.size(), 250u);  // neither shortened nor de-duplicated
  EXPECT_EQ(inner.recent_image_ids[249], "9");
}

TEST(StateFile, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  // Two missing folder levels must be created by the first write.
  std::filesystem::path path = dir.path() / "Orbilux" / "deeper" / "state.json";
  InnerState inner;
  inner.recent_image_ids = {"one"};
  ASSERT_TRUE(write_state_file(path, inner).ok());
  inner.recent_image_ids = {"two"};
  // The second write replaces the first, so the file must hold the second text, and the folder
  // must hold no temporary file from either save.
  ASSERT_TRUE(write_state_file(path, inner).ok());
  auto expected = serialize_persisted_state(persisted_state_of(inner));
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(read_file(path), expected.value());
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "state.json");
  }
  EXPECT_EQ(entries, 1u);
}

TEST(StateFile, FailedSaveKeepsThePreviousFile) {
  TempDir dir;
  std::filesystem::path path = dir.path() / "state.json";
  InnerState inner;
  inner.recent_image_ids = {"kept"};
  ASSERT_TRUE(write_state_file(path, inner).ok());
  const std::string before = read_file(path);

  // The copy changes the ids and adds a path that is not UTF-8. Serialising it fails before the
  // file is touched, so the earlier text must still be there.
  InnerState bad = inner;
  bad.recent_image_ids = {"lost"};
  bad.current_file_path = std::filesystem::path("/x/\xfe.jpg");
  EXPECT_FALSE(write_state_file(path, bad).ok());
  EXPECT_EQ(read_file(path), before);

  // The folder cannot be created: a plain file stands where it should be.
  std::filesystem::path blocked = dir.path() / "file" / "state.json";
  { std::ofstream(dir.path() / "file") << "x"; }
  // A plain file named "file" stands where the folder should be. The ignored folder-creation error
  // surfaces as the write's failure.
  EXPECT_FALSE(write_state_file(blocked, inner).ok());
}

}  // namespace
}  // namespace orbilux
