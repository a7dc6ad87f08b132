/*
 * Tests check_details_page against small synthetic pages. Each page is built from a few helpers: a
 * Type row, an optional credit block and a list of image links. Every call checks the same
 * candidate, which the helpers keep consistent with HOSTS. The suites cover, in turn: the Type
 * check and its single error text, the observatory terms found in the credit, how the credit is
 * taken, which linked folders replace the candidate's image and fallback URLs, literal matching of
 * host and id, and pages that are large or not valid UTF-8.
 */
#include "hubble/details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbilux {
namespace {

// The site host comes first and the image host second, matching the candidate's details_url and
// image URLs below.
const ArchiveHosts HOSTS{"site.test", "img.test"};

// `folder` sets only image_url's folder, so a case can start the candidate from "large" or
// "publicationjpg". The fallback stays in wallpaper5 either way.
HubbleImage candidate(const std::string& folder = "large") {
  HubbleImage c;
  c.id = "heic0506a";
  c.title = "Whirlpool";
  c.credit = "ESA/Hubble & NASA";
  c.date_captured = "2005";
  c.image_url = "https://img.test/archives/images/" + folder + "/heic0506a.jpg";
  c.fallback_image_url = "https://img.test/archives/images/wallpaper5/heic0506a.jpg";
  c.details_url = "https://site.test/images/heic0506a/";
  c.width = 6000;
  c.height = 3000;
  return c;
}

// A Type row in the simplest form the check accepts: a td with class "title", the label "Type:",
// then a td with the value.
std::string type_row(const std::string& content) {
  return "<tr><td class=\"title\">Type:</td><td>" + content + "</td></tr>";
}

// One anchor per folder, in the archive's image path form. `id` and `prefix` let a case offer
// links that must not match: another id, another case, another host or an http scheme.
std::string links(const std::vector<std::string>& folders, const std::string& id = "heic0506a",
                  const std::string& prefix = "https://img.test") {
  std::string out;
  for (const auto& f : folders) {
    out += "<a href=\"" + prefix + "/archives/images/" + f + "/" + id + ".jpg\">" + f + "</a>\n";
  }
  return out;
}

// The credit block goes before the table and the links after it. The default is an accepted
// Observation page with no credit and no links.
std::string details(const std::string& type = type_row("Observation"), const std::string& credit = "",
                    const std::string& link_html = "") {
  return "<html><body>" + credit + "<table>" + type + "</table>" + link_html + "</body></html>";
}

// The only error text any rejection in ChecksTheType or the large-page case may give.
constexpr const char* NOT_OBSERVATION = "not a single Hubble observation";

TEST(Details, ChecksTheType) {
  struct Case {
    std::string page;
    bool ok;
  };
  // Accepted cases: the value compares case-insensitively, surrounding white space and inner tags
  // are ignored, a th label with attributes counts, and &#160; counts as space. Rejected cases:
  // &nbsp; does not count as space, extra words are refused, a lower-case label fails, and so does
  // a single-quoted class attribute.
  const std::vector<Case> cases = {
      {details(type_row("Observation")), true},
      {details(type_row("oBSERVATION")), true},
      {details(type_row("\n   Observation \n ")), true},
      {details(type_row("<span>Observation</span>")), true},
      {details("<tr><th class=\"title\" id=\"t\">\n Type: </th>\n<td class=\"v\">Observation</td></tr>"),
       true},
      {details(type_row("Observation&#160;")), true},
      {details(type_row("Observation&nbsp;")), false},
      {details(type_row("Observations")), false},
      {details(type_row("Observation (composite)")), false},
      {details(type_row("Artwork")), false},
      {details(type_row("")), false},
      {details("<tr><td class=\"title\">type:</td><td>Observation</td></tr>"), false},
      {details("<tr><td class='title'>Type:</td><td>Observation</td></tr>"), false},
      {details(""), false},
      {"not html at all", false},
      {"", false},
  };
  // Every case fails with the same text, so the assertion pins that the type check alone rejected
  // it.
  for (const auto& c : cases) {
    auto r = check_details_page(c.page, candidate(), HOSTS);
    EXPECT_EQ(r.ok(), c.ok) << c.page;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), NOT_OBSERVATION) << c.page;
    }
  }
}

TEST(Details, RejectsOtherObservatories) {
  struct Case {
    std::string credit;
    std::string term;  // empty: accepted
  };
  // The expected term is the first one hit in the check's own term order, not in the text.
  // "Spitzer and Chandra" reports chandra. "Webbing" and "DSS2" pass while "James Webb" and "the
  // dss" fail, so terms match as whole words. The line feed in "Kitt\nPeak" is matched as a space.
  const std::vector<Case> cases = {
      {"NASA, ESA and the Hubble Heritage Team", ""},
      {"NASA, ESA, and <b>Chandra</b>", "chandra"},
      {"Spitzer and Chandra", "chandra"},  // table order, not text order
      {"Webbing of filaments", ""},
      {"W. M. KECK Observatory", "keck"},
      {"ESO 2.2-m telescope", "eso 2.2-m"},
      {"MPG/ESO", "mpg/eso"},
      {"Canada-France-Hawaii Telescope", "canada-france-hawaii"},
      {"Digitized Sky Survey 2", "digitized sky survey"},
      {"DSS2", ""},
      {"the dss", "dss"},
      {"Sloan Digital Sky Survey", "sloan digital sky survey"},
      {"SDSS and sloan digital sky survey", "sdss"},
      {"NOAO/AURA/NSF", "noao"},
      {"Ground-based image", "ground-based"},
      {"James Webb", "webb"},
      {"Kitt\nPeak", "kitt peak"},  // the credit is cleaned before the test
  };
  for (const auto& c : cases) {
    auto r = check_details_page(
        details(type_row("Observation"), "<div class=\"credit\"><p>" + c.credit + "</p></div>"), candidate(),
        HOSTS);
    // An accepted page must still yield a non-empty credit, taken from the page here.
    if (c.term.empty()) {
      ASSERT_TRUE(r.ok()) << c.credit << ": " << r.error();
      EXPECT_FALSE(r->credit.empty());
    } else {
      ASSERT_FALSE(r.ok()) << c.credit;
      EXPECT_EQ(r.error(), "contains non-Hubble observatory data (" + c.term + ")");
    }
  }
  // The candidate's own credit is checked when the page has none.
  HubbleImage c = candidate();
  // The default page has no credit block, so this credit, carried by the candidate, is the text
  // searched for terms.
  c.credit = "Subaru Telescope";
  auto r = check_details_page(details(), c, HOSTS);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "contains non-Hubble observatory data (subaru)");
}

TEST(Details, TakesTheCredit) {
  struct Case {
    std::string credit_html;
    std::string credit;
  };
  // Entities are decoded, tags stripped and white space trimmed. A block left empty, or missing
  // altogether, keeps the candidate's "ESA/Hubble & NASA". The first closing div ends the block,
  // so "tail" is lost.
  const std::vector<Case> cases = {
      {"<div class=\"credit\"><p>NASA, ESA &amp; <a href=\"x\">J. Doe</a></p></div>", "NASA, ESA & J. Doe"},
      {"<div id=\"c\" class=\"credit\" data-x=\"y\">\n  NASA\n</div>", "NASA"},
      {"<div class=\"credit\"> <p> </p> </div>", "ESA/Hubble & NASA"},
      {"<div class=\"credit\">Outer <div>inner</div> tail</div>", "Outer inner"},  // first </div> ends it
      {"", "ESA/Hubble & NASA"},
  };
  for (const auto& c : cases) {
    auto r = check_details_page(details(type_row("Observation"), c.credit_html), candidate(), HOSTS);
    ASSERT_TRUE(r.ok()) << c.credit_html;
    EXPECT_EQ(r->credit, c.credit);
  }
}

TEST(Details, SettlesImageAndFallback) {
  const std::string base = "https://img.test/archives/images/";
  struct Case {
    std::string candidate_folder;
    std::vector<std::string> offered;
    std::string html_extra;
    std::string image;                    // folder
    std::optional<std::string> fallback;  // folder; "candidate" = the candidate's fallback
  };
  // Folders named on each row: the candidate's folder, the offered folders, then the expected
  // image and fallback folders. In the third row a publicationjpg candidate offered large and
  // wallpaper5 gets large with a wallpaper5 fallback. In the fourth row publicationjpg is kept
  // when it is offered. "screen" and "thumb300y" are ignored. So are links with another id, an
  // upper-case id, another host or http.
  const std::vector<Case> cases = {
      {"large", {"large", "publicationjpg", "wallpaper_uhd"}, "", "large", "wallpaper_uhd"},
      {"large", {"large", "publicationjpg"}, "", "large", "candidate"},
      {"publicationjpg", {"large", "wallpaper5"}, "", "large", "wallpaper5"},
      {"publicationjpg", {"large", "publicationjpg", "wallpaper4"}, "", "publicationjpg", "wallpaper4"},
      {"large", {"publicationjpg", "wallpaper_qhd"}, "", "publicationjpg", "wallpaper_qhd"},
      {"large", {"wallpaper_uhd"}, "", "wallpaper_uhd", "candidate"},
      {"large", {"wallpaper_uhd", "wallpaper_qhd", "wallpaper5"}, "", "wallpaper_uhd", "wallpaper_qhd"},
      {"large", {"screen", "thumb300y"}, "", "candidate", "candidate"},
      {"large", {}, links({"large"}, "heic0506b") + links({"large"}, "HEIC0506A"), "candidate", "candidate"},
      {"large",
       {},
       links({"large", "wallpaper5"}, "heic0506a", "https://other.test") +
           links({"large"}, "heic0506a", "http://img.test"),
       "candidate",
       "candidate"},
  };
  for (const auto& c : cases) {
    HubbleImage cand = candidate(c.candidate_folder);
    auto r = check_details_page(details(type_row("Observation"), "", links(c.offered) + c.html_extra), cand,
                                HOSTS);
    ASSERT_TRUE(r.ok());
    // "candidate" means the check must leave the candidate's own image URL in place.
    const std::string want_image =
        c.image == "candidate" ? cand.image_url : base + c.image + "/heic0506a.jpg";
    EXPECT_EQ(r->image_url, want_image) << c.candidate_folder << " / " << c.offered.size();
    // A fallback folder of "candidate" means the candidate's wallpaper5 fallback survives
    // unchanged.
    const std::optional<std::string> want_fallback =
        c.fallback == "candidate" ? cand.fallback_image_url : base + *c.fallback + "/heic0506a.jpg";
    EXPECT_EQ(r->fallback_image_url, want_fallback) << c.candidate_folder << " / " << c.offered.size();
    // Everything else comes from the candidate.
    EXPECT_EQ(r->id, cand.id);
    EXPECT_EQ(r->title, cand.title);
    EXPECT_EQ(r->date_captured, cand.date_captured);
    EXPECT_EQ(r->details_url, cand.details_url);
    EXPECT_EQ(r->width, cand.width);
    EXPECT_EQ(r->height, cand.height);
  }
  // With no fallback to start from and no wallpaper link offered, none is invented.
  HubbleImage no_fallback = candidate();
  no_fallback.fallback_image_url.reset();
  auto r = check_details_page(details(type_row("Observation"), "", links({"large"})), no_fallback, HOSTS);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->fallback_image_url.has_value());
}

// The link's host differs from img.test only where the dot stands. Its publicationjpg would
// otherwise replace the candidate's large image.
TEST(Details, EscapesTheHostAndId) {
  // A '.' in the host must not match any character.
  const std::string page =
      details(type_row("Observation"), "", links({"publicationjpg"}, "heic0506a", "https://imgxtest"));
  auto r = check_details_page(page, candidate(), HOSTS);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->image_url, candidate().image_url);
}

TEST(Details, SurvivesHostilePages) {
  std::string hostile;
  // A 100000-fold run of unclosed td and credit-div openings with no Type row. It must end in the
  // ordinary rejection.
  for (int i = 0; i < 100000; ++i) hostile += "<td<div class=\"credit\">";
  auto r = check_details_page(hostile, candidate(), HOSTS);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), NOT_OBSERVATION);

  // An invalid byte in the credit does not fail the page. It comes back replaced in the credit
  // text.
  auto bad = check_details_page(details(type_row("Observation"), "<div class=\"credit\">\xFF NASA</div>"),
                                candidate(), HOSTS);
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad->credit, "\xEF\xBF\xBD NASA");
}

}  // namespace
}  // namespace orbilux
