/*
 * Decides from an image's details page whether a candidate may be used. check_details_page repairs
 * invalid UTF-8 and hands the page to check_valid. check_valid requires the Type row to read
 * observation, prefers the page's credit, and rejects credits naming any NON_HUBBLE_TERMS entry.
 * It then picks image and fallback addresses from the size folders the page links for this id. The
 * fixed patterns sit in one function-local static shared by every call.
 */
#include "hubble/details.h"

#include <memory>
#include <set>
#include <vector>

#include "hubble/page_pattern.h"
#include "hubble/page_text.h"
#include "util/utf8.h"

namespace orbilux {
namespace {

struct DetailsPatterns {
  std::unique_ptr<PagePattern> type_row = PagePattern::compile(
      R"((?s)<(?:td|th)[^>]*class="title"[^>]*>\s*Type:\s*</(?:td|th)>\s*<td[^>]*>(.*?)</td>)");
  std::unique_ptr<PagePattern> credit =
      PagePattern::compile(R"((?s)<div[^>]*class="credit"[^>]*>(.*?)</div>)");
  std::vector<std::pair<std::string_view, std::unique_ptr<PagePattern>>> terms;

  DetailsPatterns() {
    for (std::string_view term : NON_HUBBLE_TERMS) {
      // The \b on each side stops a term from matching inside a word, so "dss" does not hit inside
      // "sdss". Escaping makes the dot of "eso 2.2-m" literal.
      terms.emplace_back(term, PagePattern::compile("(?i)\\b" + escape_pattern_literal(term) + "\\b"));
    }
  }
};

const DetailsPatterns& patterns() {
  static const DetailsPatterns p;
  return p;
}

// Only ASCII letters are folded and the length must match: "Observation" passes, "Observations"
// fails.
bool is_observation(std::string_view type) {
  constexpr std::string_view OBSERVATION_WORD = "observation";
  if (type.size() != OBSERVATION_WORD.size()) return false;
  for (std::size_t i = 0; i < OBSERVATION_WORD.size(); ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != OBSERVATION_WORD[i]) return false;
  }
  return true;
}

std::string image_address(const ArchiveHosts& hosts, std::string_view folder, std::string_view id) {
  return "https://" + hosts.image + "/archives/images/" + std::string(folder) + "/" + std::string(id) +
         ".jpg";
}

Result<HubbleImage, std::string> check_valid(std::string_view page, const HubbleImage& candidate,
                                             const ArchiveHosts& hosts) {
  const DetailsPatterns& p = patterns();
  PageMatch m;

  std::string type;
  if (p.type_row && p.type_row->search(page, 0, m)) type = unchecked::clean_html_text(m.group(page, 1));
  // A page without the Type row, or a pattern that failed to compile, leaves type empty and is
  // rejected.
  if (!is_observation(type)) return err(std::string("not a single Hubble observation"));

  std::string credit = candidate.credit;
  if (p.credit && p.credit->search(page, 0, m)) {
    std::string cleaned = unchecked::clean_html_text(m.group(page, 1));
    if (!cleaned.empty()) credit = std::move(cleaned);
  }

  // The credit may come from the candidate, which is not ours to trust as UTF-8.
  const std::string credit_text = is_well_formed_utf8(credit) ? credit : to_valid_utf8(credit);
  for (const auto& [term, pattern] : p.terms) {
    if (pattern && pattern->search(credit_text, 0, m)) {
      // The first term that hits, in NON_HUBBLE_TERMS order, is the one reported.
      return err("contains non-Hubble observatory data (" + std::string(term) + ")");
    }
  }

  std::set<std::string> offered;
  // The pattern is built per call because it embeds this host and the escaped id. Its capture
  // collects each folder name the page links for that id.
  const auto folder_pattern = PagePattern::compile("https://" + escape_pattern_literal(hosts.image) +
                                                       "/archives/images/([a-z0-9_]+)/" +
                                                       escape_pattern_literal(candidate.id) + "\\.jpg",
                                                   /*jit=*/false);
  if (folder_pattern) offered = unchecked::collect_capture_group(*folder_pattern, page);
  const auto has = [&](std::string_view folder) { return offered.count(std::string(folder)) > 0; };

  std::string image_url;
  // The candidate's own address is kept only if the page links large and the address is in
  // /large/. Otherwise publicationjpg, wallpaper_uhd and large are tried in that order.
  if (has("large") && candidate.image_url.find("/large/") != std::string::npos) {
    image_url = candidate.image_url;
  } else if (has("publicationjpg")) {
    image_url = image_address(hosts, "publicationjpg", candidate.id);
  } else if (has("wallpaper_uhd")) {
    image_url = image_address(hosts, "wallpaper_uhd", candidate.id);
  } else if (has("large")) {
    image_url = image_address(hosts, "large", candidate.id);
  } else {
    image_url = candidate.image_url;
  }

  std::optional<std::string> fallback = candidate.fallback_image_url;
  // Example: image_url is in wallpaper_uhd and the page links wallpaper_uhd and wallpaper4.
  // wallpaper_uhd is skipped as the chosen folder, so the fallback becomes the wallpaper4 address.
  // If no folder qualifies, the candidate's fallback stays.
  for (std::string_view folder : FALLBACK_FOLDER_ORDER) {
    std::string segment = "/";
    segment.append(folder).push_back('/');
    if (has(folder) && image_url.find(segment) == std::string::npos) {
      fallback = image_address(hosts, folder, candidate.id);
      break;
    }
  }

  HubbleImage settled;
  settled.id = candidate.id;
  settled.title = candidate.title;
  settled.credit = std::move(credit);
  settled.date_captured = candidate.date_captured;
  settled.image_url = std::move(image_url);
  settled.fallback_image_url = std::move(fallback);
  settled.details_url = candidate.details_url;
  settled.width = candidate.width;
  settled.height = candidate.height;
  return settled;
}

}  // namespace

Result<HubbleImage, std::string> check_details_page(std::string_view html, const HubbleImage& candidate,
                                                    const ArchiveHosts& hosts) {
  if (is_well_formed_utf8(html)) return check_valid(html, candidate, hosts);
  const std::string repaired = to_valid_utf8(html);
  // repaired stays alive until check_valid returns, which the match views into the page need.
  return check_valid(repaired, candidate, hosts);
}

}  // namespace orbilux
