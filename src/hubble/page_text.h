// Small text functions for reading the archive's HTML pages: entity decoding, HTML
// fragment to plain text, single-quoted and numeric fields of a listing object, and
// collecting a capture group over a page. Pure functions, any thread; the fixed
// patterns they use are compiled once per process and shared read-only.
//
// Texts are UTF-8. The functions here repair invalid input with U+FFFD first; the
// `unchecked` variants skip that and require valid UTF-8 (the parsers validate a page
// once and then use them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "hubble/page_pattern.h"

namespace orbilux {

// Replaces the eleven named entities the archive uses (&#39; &#x27; &apos; &quot; &amp;
// &ndash; &mdash; &lsquo; &rsquo; &ldquo; &rdquo;, in that order, one pass each) and
// then every decimal reference &#N; whose N is a Unicode scalar value.
std::string decode_html_entities(std::string_view text);

// Block tags (p, br, div, li, tr, td, th) become a space, other tags vanish, entities
// are decoded, White_Space runs collapse to one space, the ends are trimmed.
std::string clean_html_text(std::string_view html);

// The value of the first `key: '...'` pair (key at a word start), with backslash-quote
// and double backslash unescaped; absent when there is none.
std::optional<std::string> extract_string_field(std::string_view object, std::string_view key);

// The value of the first `key: 123` pair; absent when there is none, when it does not
// fit in 32 bits, or when its digits are not ASCII.
std::optional<std::uint32_t> extract_number_field(std::string_view object, std::string_view key);

// Group 1 of every match of `pattern` in `text`.
std::set<std::string> collect_capture_group(const PagePattern& pattern, std::string_view text);

// The field patterns extract_*_field build for `key` (so that callers reading many
// objects with fixed keys compile them once).
std::unique_ptr<PagePattern> compile_string_field_pattern(std::string_view key);
std::unique_ptr<PagePattern> compile_number_field_pattern(std::string_view key);

namespace unchecked {
// As above, for text that is already valid UTF-8.
std::string decode_html_entities(std::string_view text);
std::string clean_html_text(std::string_view html);
std::optional<std::string> extract_string_field(std::string_view object, const PagePattern& field);
std::optional<std::uint32_t> extract_number_field(std::string_view object, const PagePattern& field);
std::set<std::string> collect_capture_group(const PagePattern& pattern, std::string_view text);
}  // namespace unchecked

}  // namespace orbilux
