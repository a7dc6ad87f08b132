/*
 * Tests the HubbleImage JSON writers and readers. It covers the exact compact and pretty text,
 * round trips through both writers with extreme values, object and nine-element array input forms,
 * type and range rejections, and the optional reader's handling of null.
 */
#include "hubble/hubble_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbilux {
namespace {

// Stresses escaping and range: the title holds a quote, a backslash and a non-ASCII UTF-8
// character. The width is the largest uint32 and the height is 0, which must still read back as
// present.
HubbleImage full_image() {
  HubbleImage img;
  img.id = "heic0506a";
  img.title = "Whirlpool \"M51\" \\ caf\xC3\xA9";
  img.credit = "ESA/Hubble & NASA";
  img.date_captured = "2005";
  img.image_url = "https://cdn.esahubble.org/archives/images/large/heic0506a.jpg";
  img.fallback_image_url = "https://cdn.esahubble.org/archives/images/wallpaper5/heic0506a.jpg";
  img.details_url = "https://esahubble.org/images/heic0506a/";
  img.width = 4294967295u;
  img.height = 0;
  return img;
}

HubbleImage bare_image() {
  return HubbleImage{.id = "a",
                     .title = "t\n\x01",
                     .credit = "c",
                     .date_captured = std::nullopt,
                     .image_url = "u",
                     .fallback_image_url = std::nullopt,
                     .details_url = "d",
                     .width = std::nullopt,
                     .height = std::nullopt};
}

TEST(HubbleImageJson, WritesCompactForm) {
  std::string out;
  serialize_hubble_image(bare_image(), out);
  // All nine keys in declaration order, with no whitespace at all, and nulls for the four empty
  // optionals.
  EXPECT_EQ(out, R"({"id":"a","title":"t\n\u0001","credit":"c","dateCaptured":null,"imageUrl":"u",)"
                 R"("fallbackImageUrl":null,"detailsUrl":"d","width":null,"height":null})");
}

TEST(HubbleImageJson, WritesPrettyFormAtTheCallersLevel) {
  HubbleImage img = bare_image();
  img.width = 1920;
  // The caller has already written its own key at level 1. The image object continues that line,
  // its pairs sit at four spaces and its brace closes at two.
  std::string out = "{\n  \"currentImage\": ";
  serialize_hubble_image_pretty(img, out, 1);
  EXPECT_EQ(out,
            "{\n  \"currentImage\": {\n"
            "    \"id\": \"a\",\n"
            "    \"title\": \"t\\n\\u0001\",\n"
            "    \"credit\": \"c\",\n"
            "    \"dateCaptured\": null,\n"
            "    \"imageUrl\": \"u\",\n"
            "    \"fallbackImageUrl\": null,\n"
            "    \"detailsUrl\": \"d\",\n"
            "    \"width\": 1920,\n"
            "    \"height\": null\n"
            "  }");
  // At level 0 nothing is added: pairs keep the dumper's two spaces and the brace ends on its own
  // line.
  std::string top;
  serialize_hubble_image_pretty(img, top, 0);
  EXPECT_EQ(top.substr(0, 12), "{\n  \"id\": \"a");
  EXPECT_EQ(top.back(), '}');
  EXPECT_EQ(top[top.size() - 2], '\n');
}

TEST(HubbleImageJson, RoundTripsThroughBothWriters) {
  for (const HubbleImage& img : {full_image(), bare_image()}) {
    std::string compact, pretty;
    serialize_hubble_image(img, compact);
    // Level 3 adds six spaces per line. The reader must ignore that extra whitespace and give an
    // equal record.
    serialize_hubble_image_pretty(img, pretty, 3);
    for (const std::string& text : {compact, pretty}) {
      auto back = deserialize_hubble_image(std::string_view(text));
      ASSERT_TRUE(back.ok()) << text << ": " << back.error().message;
      EXPECT_EQ(*back, img) << text;
    }
  }
}

TEST(HubbleImageJson, ReadsObjectAndArrayForms) {
  const std::string base = R"("id":"x","title":"t","credit":"c","imageUrl":"u","detailsUrl":"d")";
  struct Case {
    std::string text;
    bool ok;
  };
  // Accepted: keys in any order, unknown keys (even repeated ones), uint32 extremes, and the
  // nine-element array form. Rejected: a wrongly cased required key, a repeated known key, a
  // fraction, a negative, an exponent, a quoted or out-of-range number, null for a required
  // string, a missing required key, arrays of eight or ten values, a non-object top level, and
  // trailing text.
  const std::vector<Case> cases = {
      {"{" + base + "}", true},
      {R"({"detailsUrl":"d","imageUrl":"u","credit":"c","title":"t","id":"x"})", true},
      {"{" + base + R"(,"extra":[1,{"a":[]}],"more":{"id":5},"extra":null})", true},
      {"{" + base + R"(,"width":4294967295,"height":0,"dateCaptured":null})", true},
      {R"(["x","t","c",null,"u",null,"d",null,null])", true},
      {R"(["x","t","c","2005","u","f","d",1,2])", true},
      // failures
      {R"({"Id":"x","title":"t","credit":"c","imageUrl":"u","detailsUrl":"d"})", false},
      {"{" + base + R"(,"id":"x"})", false},
      {"{" + base + R"(,"width":1920.0})", false},
      {"{" + base + R"(,"width":-1})", false},
      {"{" + base + R"(,"height":4294967296})", false},
      {"{" + base + R"(,"width":1e3})", false},
      {"{" + base + R"(,"width":"1920"})", false},
      {R"({"id":"x","title":null,"credit":"c","imageUrl":"u","detailsUrl":"d"})", false},
      {R"({"id":"x","title":"t","credit":"c","imageUrl":"u"})", false},
      {R"(["x","t","c",null,"u",null,"d",null])", false},
      {R"(["x","t","c",null,"u",null,"d",null,null,null])", false},
      {"null", false},
      {"\"x\"", false},
      {"{" + base + "} x", false},
  };
  for (const auto& c : cases) {
    auto r = deserialize_hubble_image(std::string_view(c.text));
    EXPECT_EQ(r.ok(), c.ok) << c.text;
  }
  // Present keys are filled and absent optional keys stay empty, while an explicit null also gives
  // an empty value.
  auto r = deserialize_hubble_image(
      std::string_view("{" + base + R"(,"width":4294967295,"dateCaptured":null,"fallbackImageUrl":"f"})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->width, 4294967295u);
  EXPECT_FALSE(r->height.has_value());
  EXPECT_FALSE(r->date_captured.has_value());
  EXPECT_EQ(r->fallback_image_url, "f");
}

// Null gives an empty optional, a full record comes back equal, and a bare number is an error
// rather than no image.
TEST(HubbleImageJson, OptionalReaderTakesNull) {
  auto null_value = parse_strict("null");
  ASSERT_TRUE(null_value.ok());
  auto none = deserialize_optional_hubble_image(*null_value);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  std::string text;
  serialize_hubble_image(full_image(), text);
  auto value = parse_strict(text);
  ASSERT_TRUE(value.ok());
  auto some = deserialize_optional_hubble_image(*value);
  ASSERT_TRUE(some.ok());
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ(**some, full_image());

  auto number = parse_strict("5");
  ASSERT_TRUE(number.ok());
  EXPECT_FALSE(deserialize_optional_hubble_image(*number).ok());
}

}  // namespace
}  // namespace orbilux
