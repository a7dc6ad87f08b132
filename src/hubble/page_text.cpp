#include "hubble/page_text.h"

#include <array>
#include <utility>

#include "util/utf8.h"

namespace orbilux {
namespace {

struct SharedPatterns {
  std::unique_ptr<PagePattern> block_tag = PagePattern::compile(R"((?i)</?(?:p|br|div|li|tr|td|th)[^>]*>)");
  std::unique_ptr<PagePattern> any_tag = PagePattern::compile(R"(<[^>]+>)");
  std::unique_ptr<PagePattern> numeric_entity = PagePattern::compile(R"(&#(\d+);)");
};

// Compiled on first use; a function-local static is initialised exactly once even when
// two threads get here together.
const SharedPatterns& shared() {
  static const SharedPatterns patterns;
  return patterns;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> NAMED_ENTITIES = {{
    {"&#39;", "'"},
    {"&#x27;", "'"},
    {"&apos;", "'"},
    {"&quot;", "\""},
    {"&amp;", "&"},
    {"&ndash;", "\xE2\x80\x93"},
    {"&mdash;", "\xE2\x80\x94"},
    {"&lsquo;", "\xE2\x80\x98"},
    {"&rsquo;", "\xE2\x80\x99"},
    {"&ldquo;", "\xE2\x80\x9C"},
    {"&rdquo;", "\xE2\x80\x9D"},
}};

// Replaces every occurrence left to right; inserted text is not scanned again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = s.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t last = 0;
  while (pos != std::string::npos) {
    out.append(s, last, pos - last);
    out += to;
    last = pos + from.size();
    pos = s.find(from, last);
  }
  out.append(s, last, std::string::npos);
  s = std::move(out);
}

// The eleven replacements of NAMED_ENTITIES, each over the whole result of the one before,
// in one left-to-right pass. That is the same: the texts that steps 1-4 and 6-11 insert
// hold no '&', so they cannot form an entity, and the '&' that step 5 ("&amp;") inserts
// can only form an entity of the later steps 6-11, right where it stands.
std::string replace_named_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto match_at = [&](std::size_t pos, std::size_t first, std::size_t last) -> int {
    for (std::size_t k = first; k < last; ++k) {
      if (text.compare(pos, NAMED_ENTITIES[k].first.size(), NAMED_ENTITIES[k].first) == 0) {
        return static_cast<int>(k);
      }
    }
    return -1;
  };
  constexpr std::size_t AMP = 4;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    int k = match_at(amp, 0, NAMED_ENTITIES.size());
    if (k < 0) {
      out += '&';
      i = amp + 1;
      continue;
    }
    std::size_t end = amp + NAMED_ENTITIES[k].first.size();
    if (static_cast<std::size_t>(k) == AMP) {
      // "&amp;" followed by the rest of a later entity ("ndash;"): the later step
      // decodes the '&' it leaves together with that rest.
      const std::string_view rest = text.substr(end);
      for (std::size_t j = AMP + 1; j < NAMED_ENTITIES.size(); ++j) {
        const std::string_view tail = NAMED_ENTITIES[j].first.substr(1);
        if (rest.substr(0, tail.size()) == tail) {
          k = static_cast<int>(j);
          end += tail.size();
          break;
        }
      }
    }
    out += NAMED_ENTITIES[k].second;
    i = end;
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

// ASCII decimal digits into 32 bits; absent on overflow or on any other digit.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Replaces every match of a tag pattern by `replacement`. Every match ends with '>', so
// the search stops at the last '>' (which keeps hostile text without one linear).
std::string replace_tags(const PagePattern* pattern, std::string_view text, std::string_view replacement) {
  const std::size_t last = text.rfind('>');
  if (pattern == nullptr || last == std::string_view::npos) return std::string(text);
  const std::string_view searched = text.substr(0, last + 1);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  pattern->for_each_match(searched, [&](const PageMatch& m) {
    out.append(text.substr(copied, m.start - copied));
    out += replacement;
    copied = m.end;
  });
  out.append(text.substr(copied));
  return out;
}

template <class Fn>
auto on_valid_utf8(std::string_view text, Fn&& fn) {
  if (is_well_formed_utf8(text)) return fn(text);
  const std::string repaired = to_valid_utf8(text);
  return fn(std::string_view(repaired));
}

}  // namespace

namespace unchecked {

std::string decode_html_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string s = replace_named_entities(text);

  const PagePattern* numeric = shared().numeric_entity.get();
  if (numeric == nullptr || s.find("&#") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  const std::string_view view(s);
  numeric->for_each_match(view, [&](const PageMatch& m) {
    const auto code = parse_u32(m.group(view, 1));
    if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return;
    out.append(view.substr(copied, m.start - copied));
    append_utf8(out, static_cast<char32_t>(*code));
    copied = m.end;
  });
  if (copied == 0) return s;
  out.append(view.substr(copied));
  return out;
}

std::string clean_html_text(std::string_view html) {
  const std::string spaced = replace_tags(shared().block_tag.get(), html, " ");
  const std::string bare = replace_tags(shared().any_tag.get(), spaced, "");
  return collapse_white_space(decode_html_entities(bare));
}

std::optional<std::string> extract_string_field(std::string_view object, const PagePattern& field) {
  PageMatch m;
  if (!field.search(object, 0, m)) return std::nullopt;
  std::string value(m.group(object, 1));
  replace_all(value, "\\'", "'");
  replace_all(value, "\\\\", "\\");
  return value;
}

std::optional<std::uint32_t> extract_number_field(std::string_view object, const PagePattern& field) {
  PageMatch m;
  if (!field.search(object, 0, m)) return std::nullopt;
  return parse_u32(m.group(object, 1));
}

std::set<std::string> collect_capture_group(const PagePattern& pattern, std::string_view text) {
  std::set<std::string> out;
  pattern.for_each_match(text, [&](const PageMatch& m) {
    if (m.group_set[1]) out.emplace(m.group(text, 1));
  });
  return out;
}

}  // namespace unchecked

std::unique_ptr<PagePattern> compile_string_field_pattern(std::string_view key) {
  // The dialect's ((?:\\.|[^'\\])*) written possessively: the two branches cannot
  // overlap and no backtracking into them can reach the closing quote, so the matches
  // are the same, without a backtracking frame per character.
  return PagePattern::compile("\\b" + escape_pattern_literal(key) + R"(\s*:\s*'((?:[^'\\]++|\\.)*+)')");
}

std::unique_ptr<PagePattern> compile_number_field_pattern(std::string_view key) {
  return PagePattern::compile("\\b" + escape_pattern_literal(key) + R"(\s*:\s*(\d+))");
}

std::string decode_html_entities(std::string_view text) {
  return on_valid_utf8(text, [](std::string_view t) { return unchecked::decode_html_entities(t); });
}

std::string clean_html_text(std::string_view html) {
  return on_valid_utf8(html, [](std::string_view t) { return unchecked::clean_html_text(t); });
}

std::optional<std::string> extract_string_field(std::string_view object, std::string_view key) {
  const auto field = compile_string_field_pattern(key);
  if (!field) return std::nullopt;
  return on_valid_utf8(object,
                       [&](std::string_view t) { return unchecked::extract_string_field(t, *field); });
}

std::optional<std::uint32_t> extract_number_field(std::string_view object, std::string_view key) {
  const auto field = compile_number_field_pattern(key);
  if (!field) return std::nullopt;
  return on_valid_utf8(object,
                       [&](std::string_view t) { return unchecked::extract_number_field(t, *field); });
}

std::set<std::string> collect_capture_group(const PagePattern& pattern, std::string_view text) {
  return on_valid_utf8(text,
                       [&](std::string_view t) { return unchecked::collect_capture_group(pattern, t); });
}

}  // namespace orbilux
