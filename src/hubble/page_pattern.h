// PagePattern: a compiled regular expression of the page dialect (leftmost-first,
// Unicode-aware \b \d \s and case folding, (?s) and (?i) inline flags), backed by
// PCRE2 with UTF, UCP and JIT. A compiled pattern is immutable and may be shared by
// any number of threads; matching state lives in per-thread scratch space.
//
// Subjects must be valid UTF-8 (fetchers repair pages with to_valid_utf8 once): the
// matcher skips PCRE2's own re-check. A match that runs into the match limit or the
// JIT stack counts as no match, so hostile pages cost bounded time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orbilux {

// One match: the whole match and up to MAX_GROUPS capture groups, as byte offsets.
struct PageMatch {
  static constexpr int MAX_GROUPS = 4;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t group_start[MAX_GROUPS + 1] = {};
  std::size_t group_end[MAX_GROUPS + 1] = {};
  bool group_set[MAX_GROUPS + 1] = {};

  // Group n's text within `subject` (empty when the group took no part).
  std::string_view group(std::string_view subject, int n) const;
};

class PagePattern {
 public:
  // Compiles a pattern written in the page dialect. Returns null when it does not compile.
  // `jit` is worth it for patterns run over whole pages.
  static std::unique_ptr<PagePattern> compile(std::string_view dialect, bool jit = true);

  // The leftmost match that starts at or after `from`; false when there is none.
  bool search(std::string_view subject, std::size_t from, PageMatch& match) const;

  // Calls fn(match) for every non-overlapping match from left to right.
  template <class Fn>
  void for_each_match(std::string_view subject, Fn&& fn) const {
    PageMatch m;
    std::size_t from = 0;
    while (from <= subject.size() && search(subject, from, m)) {
      fn(m);
      from = m.end > m.start ? m.end : next_position(subject, m.end);
    }
  }

  ~PagePattern();
  PagePattern(const PagePattern&) = delete;
  PagePattern& operator=(const PagePattern&) = delete;

 private:
  struct Code;
  explicit PagePattern(Code* code);
  static std::size_t next_position(std::string_view subject, std::size_t pos);

  Code* code_;
};

// `data` escaped so that it matches itself literally inside a page-dialect pattern.
std::string escape_pattern_literal(std::string_view data);

// The page dialect rewritten for PCRE2: \b and \s (and \B, \S) become explicit
// Unicode classes, where PCRE2's UCP forms differ from the dialect's. Exposed for tests.
std::string translate_page_dialect(std::string_view dialect);

}  // namespace orbilux
