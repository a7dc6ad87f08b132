#include "hubble/page_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>

namespace orbilux {
namespace {

// The dialect's word characters (UTS #18): letters and other alphabetic characters,
// combining marks, decimal digits, connector punctuation and the joiners. PCRE2's UCP
// \w leaves out marks and connectors other than '_' and takes in other numbers.
constexpr std::string_view WORD_CLASS = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";
// Unicode White_Space exactly (PCRE2's UCP \s also takes U+180E).
constexpr std::string_view SPACE_ITEMS =
    R"(\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// Bounds the work one search may do on a hostile page; hitting it means "no match".
constexpr std::uint32_t MATCH_LIMIT = 5'000'000;
constexpr std::size_t JIT_STACK_START = 32 * 1024;
constexpr std::size_t JIT_STACK_MAX = 1024 * 1024;
constexpr std::uint32_t MATCH_DATA_PAIRS = 16;

std::string boundary(bool negated) {
  const std::string w(WORD_CLASS);
  if (negated) return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

// Per-thread matching state: PCRE2 match data, context and JIT stack are not shareable.
struct Scratch {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  Scratch() {
    data = pcre2_match_data_create(MATCH_DATA_PAIRS, nullptr);
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
    if (context != nullptr) {
      pcre2_set_match_limit(context, MATCH_LIMIT);
      if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
  }
  ~Scratch() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

}  // namespace

struct PagePattern::Code {
  pcre2_code* code = nullptr;
};

std::string_view PageMatch::group(std::string_view subject, int n) const {
  if (n < 0 || n > MAX_GROUPS || !group_set[n]) return {};
  return subject.substr(group_start[n], group_end[n] - group_start[n]);
}

std::string translate_page_dialect(std::string_view dialect) {
  std::string out;
  out.reserve(dialect.size() + 64);
  bool in_class = false;
  for (std::size_t i = 0; i < dialect.size(); ++i) {
    const char c = dialect[i];
    if (c == '\\' && i + 1 < dialect.size()) {
      const char e = dialect[++i];
      if (!in_class && (e == 'b' || e == 'B')) {
        out += boundary(e == 'B');
      } else if (e == 's') {
        if (in_class) {
          out += SPACE_ITEMS;
        } else {
          out += '[';
          out += SPACE_ITEMS;
          out += ']';
        }
      } else if (e == 'S' && !in_class) {
        out += "[^";
        out += SPACE_ITEMS;
        out += ']';
      } else {
        out += '\\';
        out += e;
      }
      continue;
    }
    out += c;
    if (!in_class && c == '[') {
      in_class = true;
      // A ']' right after '[' or '[^' is a literal member.
      if (i + 1 < dialect.size() && dialect[i + 1] == '^') out += dialect[++i];
      if (i + 1 < dialect.size() && dialect[i + 1] == ']') out += dialect[++i];
    } else if (in_class && c == ']') {
      in_class = false;
    }
  }
  return out;
}

std::string escape_pattern_literal(std::string_view data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (char ch : data) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c >= 0x80 || alnum) {
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += '\\';
      out += ch;
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

PagePattern::PagePattern(Code* code) : code_(code) {}

PagePattern::~PagePattern() {
  pcre2_code_free(code_->code);
  delete code_;
}

std::unique_ptr<PagePattern> PagePattern::compile(std::string_view dialect, bool jit) {
  const std::string pattern = translate_page_dialect(dialect);
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (cc == nullptr) return nullptr;
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C, &error, &offset, cc);
  pcre2_compile_context_free(cc);
  if (code == nullptr) return nullptr;
  // Without JIT (unsupported here, or out of memory) the interpreter gives the same answers.
  if (jit) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return std::unique_ptr<PagePattern>(new PagePattern(new Code{code}));
}

bool PagePattern::search(std::string_view subject, std::size_t from, PageMatch& match) const {
  if (from > subject.size()) return false;
  Scratch& s = scratch();
  if (s.data == nullptr || s.context == nullptr) return false;
  // An empty view may carry a null pointer, which PCRE2 refuses.
  const char* data = subject.data() != nullptr ? subject.data() : "";
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(data), subject.size(), from,
                             PCRE2_NO_UTF_CHECK, s.data, s.context);
  // Negative: no match, or the match or JIT-stack limit was hit: all mean "no match".
  if (rc < 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
  // rc counts the pairs set; 0 means more groups than pairs, all of which are set.
  const std::uint32_t pairs = rc == 0 ? pcre2_get_ovector_count(s.data) : static_cast<std::uint32_t>(rc);
  match.start = ov[0];
  match.end = ov[1];
  for (int g = 0; g <= PageMatch::MAX_GROUPS; ++g) {
    const bool set = static_cast<std::uint32_t>(g) < pairs && ov[2 * g] != PCRE2_UNSET;
    match.group_set[g] = set;
    match.group_start[g] = set ? ov[2 * g] : 0;
    match.group_end[g] = set ? ov[2 * g + 1] : 0;
  }
  return true;
}

std::size_t PagePattern::next_position(std::string_view subject, std::size_t pos) {
  if (pos >= subject.size()) return pos + 1;
  ++pos;
  while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace orbilux
