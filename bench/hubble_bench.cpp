// Page reading costs: the listing parser on a realistic 60-entry page, on a 2 MB page
// (the same array inside 2 MB of markup) and on a 2 MB array of entries; the details
// check on a 200 KB page; and hostile pages built to make a backtracking matcher slow.
// Figures only (microseconds per call), never pass/fail.
#include <benchmark/benchmark.h>

#include <string>

#include "hubble/details.h"
#include "hubble/hubble_image.h"
#include "hubble/listing.h"

namespace {

using orbilux::HubbleImage;

// Builds one entry of the script array that the listing parser reads, with fields that differ by
// index so no two entries are alike. Width cycles through 2000 to 10999 and height through 1200 to
// 4199; for i = 1 that is 2733 by 1579. The title carries the &amp; and &#39; entities, so every
// entry has markup to unescape.
std::string listing_entry(int i) {
  // The stride 733 spreads widths over the range: i = 20 gives 14660 % 9000 = 5660, so a width of
  // 7660.
  const int width = 2000 + (i * 733) % 9000;
  const int height = 1200 + (i * 379) % 3000;
  char buf[900];
  // snprintf truncates at 900 bytes. One formatted entry stays far below that, and the id's %04d
  // widens to five digits only past i = 9999.
  std::snprintf(buf, sizeof buf,
                "    {\n"
                "        id: 'potw%04da',\n"
                "        title: 'Spiral galaxy NGC %d &amp; its &#39;neighbours&#39;',\n"
                "        width: %d,\n"
                "        height: %d,\n"
                "        src: 'https://cdn.esahubble.org/archives/images/thumb300y/potw%04da.jpg',\n"
                "        url: '/images/potw%04da/',\n"
                "        potw: '%d January 20%02d'\n"
                "    },\n",
                i, 1000 + i, width, height, i, i, 1 + i % 28, i % 24);
  return buf;
}

// Appends whole blocks until the length reaches `bytes`, so the result can overshoot by up to one
// block; a request of 0 returns an empty string.
std::string markup(std::size_t bytes) {
  std::string out;
  int i = 0;
  while (out.size() < bytes) {
    out += "<div class=\"archive-item\"><a href=\"/images/item" + std::to_string(i) +
           "/\"><img src=\"https://cdn.esahubble.org/archives/images/thumb300y/item" + std::to_string(i) +
           ".jpg\" alt=\"Item\"></a><p>Description of item " + std::to_string(i) + " &amp; more</p></div>\n";
    ++i;
  }
  return out;
}

// The padding markup goes before the script and a quarter of it after, so the array sits in the
// middle of the page. With 40 KiB of padding, 40 KiB comes before and 10 KiB after.
std::string listing_page(int entries, std::size_t padding) {
  std::string page = "<!DOCTYPE html><html><head><title>Wallpapers | ESA/Hubble</title></head><body>\n";
  page += markup(padding);
  page += "<script>\nvar images = [\n";
  for (int i = 0; i < entries; ++i) page += listing_entry(i);
  page += "];\n</script>\n";
  page += markup(padding / 4);
  page += "</body></html>\n";
  return page;
}

// `n` keeps only the last call's count of kept entries; every call parses the same page, so each
// call should give the same count.
void run_listing(benchmark::State& state, const std::string& page) {
  std::size_t n = 0;
  for (auto _ : state) {
    auto result = orbilux::parse_listing_page(page, 16.0 / 9.0);
    n = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["entries_kept"] = static_cast<double>(n);
  state.counters["page_KiB"] = static_cast<double>(page.size()) / 1024.0;
}

void BM_Listing60Entries(benchmark::State& state) {
  // Static, so the page is built once on first use and its construction never falls inside the
  // timed loop.
  static const std::string page = listing_page(60, 40 * 1024);
  run_listing(state, page);
}
BENCHMARK(BM_Listing60Entries)->Unit(benchmark::kMicrosecond);

void BM_Listing2MBMarkup(benchmark::State& state) {
  static const std::string page = listing_page(60, 2 * 1024 * 1024);
  run_listing(state, page);
}
BENCHMARK(BM_Listing2MBMarkup)->Unit(benchmark::kMicrosecond);

void BM_Listing2MBEntries(benchmark::State& state) {
  // Raises the entry count by 500 and rebuilds the whole page until it reaches 2 MiB, so the array
  // holds a multiple of 500 entries. Padding 0 means `markup` adds nothing around it.
  static const std::string page = [] {
    std::string p;
    int n = 0;
    while (p.size() < 2 * 1024 * 1024) p = listing_page(n += 500, 0);
    return p;
  }();
  run_listing(state, page);
}
BENCHMARK(BM_Listing2MBEntries)->Unit(benchmark::kMicrosecond);

// Hostile listing pages: many array starts without an end, an entry that never closes its quote.
void BM_ListingHostile10MB(benchmark::State& state) {
  // The first half repeats an array opener whose entry opens a quote and never closes it. A single
  // "];" follows, then entries whose quoted id holds a backslash and a newline, and whose width
  // does not fit a 32-bit integer.
  static const std::string page = [] {
    std::string p;
    while (p.size() < 5 * 1024 * 1024) p += "var images = [{id: '";
    p += "];";
    while (p.size() < 10 * 1024 * 1024) p += "{id: 'x\\\n', width: 99999999999999";
    return p;
  }();
  run_listing(state, page);
}
BENCHMARK(BM_ListingHostile10MB)->Unit(benchmark::kMicrosecond);

// The candidate's id matches the id in the details page's table and in all eight of its image
// links.
HubbleImage candidate() {
  HubbleImage c;
  c.id = "heic0506a";
  c.title = "Whirlpool Galaxy";
  c.credit = "ESA/Hubble & NASA";
  c.date_captured = "2005";
  c.image_url = "https://cdn.esahubble.org/archives/images/large/heic0506a.jpg";
  c.fallback_image_url = "https://cdn.esahubble.org/archives/images/wallpaper5/heic0506a.jpg";
  c.details_url = "https://esahubble.org/images/heic0506a/";
  c.width = 6000;
  c.height = 3000;
  return c;
}

// About bytes/2 of filler on each side of the credit block, the id and type table, and the eight
// folder links, so the total is `bytes` plus that fixed middle.
std::string details_page(std::size_t bytes) {
  std::string page = "<!DOCTYPE html><html><head><title>Whirlpool | ESA/Hubble</title></head><body>\n";
  page += markup(bytes / 2);
  page += "<div class=\"credit\"><p>NASA, ESA, S. Beckwith (STScI) and the Hubble Heritage Team</p></div>\n";
  page +=
      "<table><tr><td class=\"title\">Id:</td><td>heic0506a</td></tr>\n"
      "<tr><td class=\"title\">Type:</td><td>\n  Observation\n</td></tr></table>\n";
  for (const char* folder : {"large", "publicationjpg", "screen", "wallpaper_uhd", "wallpaper_qhd",
                             "wallpaper5", "wallpaper4", "thumb300y"}) {
    page += "<a href=\"https://cdn.esahubble.org/archives/images/" + std::string(folder) +
            "/heic0506a.jpg\">" + folder + "</a>\n";
  }
  page += markup(bytes / 2);
  page += "</body></html>\n";
  return page;
}

void BM_Details200KB(benchmark::State& state) {
  static const std::string page = details_page(200 * 1024);
  const HubbleImage c = candidate();
  for (auto _ : state) {
    auto r = orbilux::check_details_page(page, c);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Details200KB)->Unit(benchmark::kMicrosecond);

// Hostile details pages: tag starts that never close, credit blocks that never end.
void BM_DetailsHostile(benchmark::State& state) {
  // Built from the benchmark argument before the timed loop. The first third is tag openers with
  // no '>', the second is credit divs that never close, and the third is title cells. The only '>'
  // outside those openers is the one at the very end.
  const std::string page = [&] {
    std::string p;
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    while (p.size() < size / 3) p += "<td<th<div ";
    while (p.size() < 2 * size / 3) p += "<div class=\"credit\">x";
    while (p.size() < size) p += "<td class=\"title\">Type:</td><td>x";
    p += ">";
    return p;
  }();
  const HubbleImage c = candidate();
  for (auto _ : state) {
    auto r = orbilux::check_details_page(page, c);
    benchmark::DoNotOptimize(r);
  }
  state.counters["page_KiB"] = static_cast<double>(page.size()) / 1024.0;
}
// Runs at 200 KiB and at 2 MiB. Comparing the two figures shows how the check's cost grows with
// page size.
BENCHMARK(BM_DetailsHostile)->Arg(200 * 1024)->Arg(2 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
