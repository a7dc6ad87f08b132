/*
 * Tests parse_listing_page, coverage_key and compare_candidates by building pages in the archive's
 * script format and checking which entries survive, in what order, and with which fields. The
 * entry and page helpers write one object literal and the `var images = [...];` wrapper around a
 * list of them, and ids reduces a result to its ids so order can be compared. The cases cover
 * finding the array, filtering each field, repeated ids, scaling publication sizes, finding the
 * year, ranking, hostile input and concurrent calls.
 */
#include "hubble/listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace orbilux {
namespace {

// Fixed hosts keep the expected URLs independent of the build's hosts; only
// UsesTheBuildHostsByDefault leaves them out.
const ArchiveHosts HOSTS{"site.test", "img.test"};
constexpr double WIDE = 16.0 / 9.0;

// Width and height are pasted unquoted, so a case can pass a quoted or over-long number. `extra`
// goes in before the closing brace and must begin with its own comma.
std::string entry(const std::string& id, const std::string& title, const std::string& width,
                  const std::string& height, const std::string& extra = "") {
  return "{\n  id: '" + id + "',\n  title: '" + title + "',\n  width: " + width + ",\n  height: " + height +
         extra + "\n}";
}

std::string page(const std::vector<std::string>& entries) {
  std::string p = "<html><script>\nvar images = [\n";
  // The page ends with "\n];", and the parser needs the bracket followed directly by a semicolon.
  for (std::size_t i = 0; i < entries.size(); ++i) p += (i ? ",\n" : "") + entries[i];
  return p + "\n];\n</script></html>";
}

std::vector<std::string> ids(const std::vector<HubbleImage>& images) {
  std::vector<std::string> out;
  for (const auto& i : images) out.push_back(i.id);
  return out;
}

// The id is trimmed, and the title loses outer spaces and has &#39; decoded while the <i> tags
// stay. With no year in potw, the year 2005 comes from the "heic05" prefix, and the credit falls
// back to DEFAULT_CREDIT.
TEST(Listing, BuildsRecordsFromAcceptedEntries) {
  auto result = parse_listing_page(page({entry(" heic0506a ", " The &#39;Whirlpool&#39; <i>Galaxy</i> ",
                                               "6000", "3000", ",\n  potw: 'no year here'")}),
                                   WIDE, HOSTS);
  ASSERT_EQ(result.size(), 1u);
  const HubbleImage& img = result[0];
  EXPECT_EQ(img.id, "heic0506a");
  EXPECT_EQ(img.title, "The 'Whirlpool' <i>Galaxy</i>");
  EXPECT_EQ(img.credit, "ESA/Hubble & NASA");
  EXPECT_EQ(img.date_captured, "2005");
  EXPECT_EQ(img.image_url, "https://img.test/archives/images/large/heic0506a.jpg");
  EXPECT_EQ(img.fallback_image_url, "https://img.test/archives/images/wallpaper5/heic0506a.jpg");
  EXPECT_EQ(img.details_url, "https://site.test/images/heic0506a/");
  EXPECT_EQ(img.width, 6000u);
  EXPECT_EQ(img.height, 3000u);
}

TEST(Listing, UsesTheBuildHostsByDefault) {
  auto result = parse_listing_page(page({entry("a", "t", "6000", "3000")}), WIDE);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].details_url, std::string("https://") + build::ARCHIVE_SITE_HOST + "/images/a/");
  EXPECT_EQ(result[0].image_url,
            std::string("https://") + build::ARCHIVE_IMAGE_HOST + "/archives/images/large/a.jpg");
}

// "varimages" fails, and any whitespace (or none) around '=' passes. A bracket without a directly
// following ';' reads nothing, and only the first array is read. The "];" inside "x[1];" ends the
// array early, so entry b is lost.
TEST(Listing, FindsTheArray) {
  const std::string one = entry("a", "t", "6000", "3000");
  struct Case {
    std::string text;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"no script here", 0},
      {"var images = [];", 0},
      {"var images=[" + one + "];", 1},
      {"var\n\timages\n=\n[" + one + "];", 1},
      {"varimages = [" + one + "];", 0},
      {"var images = [" + one + "]", 0},  // no semicolon after the bracket
      {"var images = [" + one + "] ;", 0},
      {"var images = [" + one + "];var images = [" + entry("b", "t", "6000", "3000") + "];", 1},
      {"var images = [" + one + ", x[1]; " + entry("b", "t", "6000", "3000") + "];", 1},  // ends at "];"
      {"var images = [" + one + "];" + entry("b", "t", "6000", "3000"), 1},
      {"var images = [{ {" + one + "} }];", 1},  // innermost brace pairs only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_listing_page(c.text, WIDE, HOSTS).size(), c.count) << c.text;
  }
}

// The id must be 1 to 48 ASCII letters, digits, '-' or '_' after trimming, and width must fit in
// 32 bits (4294967296 is 2^32). A title that cleans to nothing is dropped: &#160; decodes to a
// no-break space, which collapses away, but a literal backslash-n is text. Excluded terms match in
// any case and inside words ("Posterior" holds "poster"). The aspect bounds hold inclusively:
// 2299/2000 = 1.1495 fails, 2300/2000 = 1.15 passes, 5200/2000 = 2.6 passes and 5201/2000 fails.
TEST(Listing, FiltersEntries) {
  struct Case {
    std::string entry;
    bool kept;
  };
  const std::vector<Case> cases = {
      {entry("a", "t", "6000", "3000"), true},
      {"{ title: 't', width: 6000, height: 3000 }", false},
      {"{ id: 'a', width: 6000, height: 3000 }", false},
      {"{ id: 'a', title: 't', height: 3000 }", false},
      {entry("a", "t", "'6000'", "3000"), false},
      {entry("a", "t", "4294967296", "3000"), false},
      {entry("a.b", "t", "6000", "3000"), false},
      {entry("a b", "t", "6000", "3000"), false},
      {entry("caf\xC3\xA9", "t", "6000", "3000"), false},
      {entry("", "t", "6000", "3000"), false},
      {entry("   ", "t", "6000", "3000"), false},
      {entry(std::string(48, 'x'), "t", "6000", "3000"), true},
      {entry(std::string(49, 'x'), "t", "6000", "3000"), false},
      {entry("A-z_09", "t", "6000", "3000"), true},
      {entry("a", "", "6000", "3000"), false},
      {entry("a", " \\n&#32;", "6000", "3000"), true},  // a backslash-n is text, not a line break
      {entry("a", " &#160; ", "6000", "3000"), false},  // decodes to White_Space only
      {entry("a", "Webb's view", "6000", "3000"), false},
      {entry("a", "A JWST image", "6000", "3000"), false},
      {entry("a", "ARTIST impression", "6000", "3000"), false},
      {entry("a", "Posterior", "6000", "3000"), false},
      {entry("a", "Eso 2.2-M field", "6000", "3000"), false},
      {entry("a", "Ground-Based", "6000", "3000"), false},
      {entry("a", "Compass \xE2\x84\xAA", "6000", "3000"), false},
      {entry("a", "Mars", "1999", "1200"), false},
      {entry("a", "Mars", "2000", "1199"), false},
      {entry("a", "Mars", "2000", "1200"), true},
      {entry("a", "Mars", "2299", "2000"), false},
      {entry("a", "Mars", "2300", "2000"), true},
      {entry("a", "Mars", "5200", "2000"), true},
      {entry("a", "Mars", "5201", "2000"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_listing_page(page({c.entry}), WIDE, HOSTS).size(), c.kept ? 1u : 0u) << c.entry;
  }
}

// The dropped "Artist" entry still claims id "a", so " a " (trimmed) is skipped. "b.c" fails the
// id check without claiming "b". The first "b" wins, as its title shows.
TEST(Listing, SkipsRepeatedIdsEvenWhenTheFirstIsDropped) {
  auto result = parse_listing_page(page({
                                       entry("a", "Artist view", "6000", "3000"),
                                       entry(" a ", "Fine", "6000", "3000"),
                                       entry("b.c", "Bad id", "6000", "3000"),
                                       entry("b", "Fine", "6000", "3000"),
                                       entry("b", "Again", "6000", "3000"),
                                   }),
                                   WIDE, HOSTS);
  EXPECT_EQ(ids(result), (std::vector<std::string>{"b"}));
  EXPECT_EQ(result[0].title, "Fine");
}

// Exactly 10000 wide stays in "large". Above that the size is scaled to 4000 wide, with the height
// rounded to the nearest pixel: 9500*4000/11000 = 3454.5 gives 3455, and 10000*4000/26000 =
// 1538.46 gives 1538.
TEST(Listing, ScalesPublicationSizes) {
  struct Case {
    std::string width, height;
    std::string folder;
    std::uint32_t w, h;
  };
  const std::vector<Case> cases = {
      {"10000", "5000", "large", 10000, 5000},
      {"10001", "5000", "publicationjpg", 4000, 2000},
      {"11000", "9500", "publicationjpg", 4000, 3455},
      {"26000", "10000", "publicationjpg", 4000, 1538},
  };
  for (const auto& c : cases) {
    auto result = parse_listing_page(page({entry("x", "t", c.width, c.height)}), WIDE, HOSTS);
    ASSERT_EQ(result.size(), 1u) << c.width;
    EXPECT_EQ(result[0].image_url, "https://img.test/archives/images/" + c.folder + "/x.jpg");
    EXPECT_EQ(result[0].width, c.w) << c.width;
    EXPECT_EQ(result[0].height, c.h) << c.width;
  }
}

// A year in potw comes first, even over an id prefix ("in 1995" beats heic05). Its first
// four-digit run inside 1900 to 2099 counts, so "20231" yields 2023 and "1899 or 2100" yields
// nothing. From the id, the two digits after the prefix give 19xx at 90 or above and 20xx below it
// (91 gives 1991, 89 gives 2089). The prefix must begin the id, may be upper case, and needs both
// digits.
TEST(Listing, FindsTheYear) {
  struct Case {
    std::string id, extra;
    std::optional<std::string> year;
  };
  const std::vector<Case> cases = {
      {"x", ",potw: 'Picture of the week 16 January 2023'", "2023"},
      {"potw2303a", ",potw: 'week 3, 20231'", "2023"},
      {"potw2303a", "", "2023"},
      {"heic0506a", "", "2005"},
      {"opo9901a", "", "1999"},
      {"HEIC0506A", "", "2005"},
      {"ann9112", "", "1991"},
      {"ann8912", "", "2089"},
      {"potm1001", "", "2010"},
      {"x", ",potw: '1899 or 2100'", std::nullopt},
      {"xheic0506", "", std::nullopt},
      {"opo9", "", std::nullopt},
      {"heic0506a", ",potw: 'in 1995'", "1995"},
  };
  for (const auto& c : cases) {
    auto result = parse_listing_page(page({entry(c.id, "t", "6000", "3000", c.extra)}), WIDE, HOSTS);
    ASSERT_EQ(result.size(), 1u) << c.id;
    EXPECT_EQ(result[0].date_captured, c.year) << c.id << c.extra;
  }
}

// The keys at 16:9 are: wide 5333.3*3000 = 16,000,000; uhd 3840*2160 = 8,294,400; big_pub, scaled
// to 4000x2000, 3555.6*2000 ≈ 7,111,111; narrow 2000*1125 = 2,250,000. uhd1 stays ahead of uhd2
// because equal keys keep their input order.
TEST(Listing, RanksByCoverageStably) {
  auto result = parse_listing_page(page({
                                       entry("big_pub", "t", "12000", "6000"),
                                       entry("uhd1", "t", "3840", "2160"),
                                       entry("narrow", "t", "2000", "1600"),
                                       entry("wide", "t", "6000", "3000"),
                                       entry("uhd2", "t", "3840", "2160"),
                                   }),
                                   WIDE, HOSTS);
  EXPECT_EQ(ids(result), (std::vector<std::string>{"wide", "uhd1", "uhd2", "big_pub", "narrow"}));
}

TEST(Listing, ComputesCoverageKeys) {
  auto sized = [](std::optional<std::uint32_t> w, std::optional<std::uint32_t> h) {
    HubbleImage i;
    i.width = w;
    i.height = h;
    return i;
  };
  EXPECT_EQ(coverage_key(sized(3840, 2160), WIDE), 3840ull * 2160ull);
  EXPECT_EQ(coverage_key(sized(6000, 3000), WIDE), 16000000u);  // (r*h)*h
  EXPECT_EQ(coverage_key(sized(2000, 1600), WIDE), 2250000u);   // (w/r)*w
  EXPECT_EQ(coverage_key(sized(std::nullopt, 3000), WIDE), 0u);
  EXPECT_EQ(coverage_key(sized(6000, 0), WIDE), 0u);
  // At ratio 1.0 the largest 32-bit sizes still give a key of about 2^64 without wrapping.
  EXPECT_EQ(coverage_key(sized(4294967295u, 4294967295u), 1.0), 18446744065119617024ull);
  // A NaN or negative ratio gives 0 rather than a meaningless area.
  EXPECT_EQ(coverage_key(sized(6000, 3000), std::nan("")), 0u);
  EXPECT_EQ(coverage_key(sized(6000, 3000), -1.0), 0u);
  EXPECT_TRUE(compare_candidates(sized(6000, 3000), sized(3840, 2160), WIDE));
  // The order is strict: equal keys compare false both ways, as a sort requires.
  EXPECT_FALSE(compare_candidates(sized(3840, 2160), sized(3840, 2160), WIDE));
}

// Each input must end in bounded time. The first has no "];" at all, and the second is 50000 array
// openings.
TEST(Listing, SurvivesHostilePages) {
  std::string unterminated = "var images = [" + entry("a", "t", "6000", "3000");
  for (int i = 0; i < 20000; ++i) unterminated += ",{id: '";
  EXPECT_TRUE(parse_listing_page(unterminated, WIDE, HOSTS).empty());

  std::string starts;
  for (int i = 0; i < 50000; ++i) starts += "var images = [";
  EXPECT_TRUE(parse_listing_page(starts, WIDE, HOSTS).empty());

  const std::string long_title = std::string(5000, 'q');
  auto r = parse_listing_page(page({entry("a", long_title, "6000", "3000")}), WIDE, HOSTS);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].title, long_title);

  // Each invalid byte becomes its own U+FFFD, and the entry is kept.
  auto bad_utf8 = parse_listing_page(page({entry("a", "Mars \xFF\xFE", "6000", "3000")}), WIDE, HOSTS);
  ASSERT_EQ(bad_utf8.size(), 1u);
  EXPECT_EQ(bad_utf8[0].title, "Mars \xEF\xBF\xBD\xEF\xBF\xBD");

  // The NUL byte makes "a\0b" fail the id check, while a NUL inside a title does not drop entry
  // "c".
  auto nul = parse_listing_page(page({entry(std::string("a\0b", 3), "t", "6000", "3000"),
                                      entry("c", std::string("t\0", 2), "6000", "3000")}),
                                WIDE, HOSTS);
  EXPECT_EQ(ids(nul), (std::vector<std::string>{"c"}));
}

// Eight threads parse the same page 20 times each. Every result must equal the single-threaded
// one, all 40 entries, with aspects from 2000/1500 to 3560/1500.
TEST(Listing, ParsesFromManyThreadsAtOnce) {
  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(entry("id" + std::to_string(i), "Galaxy &amp; friends", std::to_string(2000 + 40 * i),
                            "1500", ",potw: 'week of 20" + std::to_string(10 + i % 10) + "'"));
  }
  const std::string text = page(entries);
  const auto expected = parse_listing_page(text, WIDE, HOSTS);
  ASSERT_EQ(expected.size(), 40u);
  std::vector<std::thread> threads;
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread counts only into its own slot of `same`, so the threads share no written data.
      for (int round = 0; round < 20; ++round) same[t] += parse_listing_page(text, WIDE, HOSTS) == expected;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 20);
}

}  // namespace
}  // namespace orbilux
