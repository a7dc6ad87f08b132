#include "platform/command_line.h"

namespace orbilux {
namespace {

bool needs_quotes(std::u16string_view text) {
  return text.empty() || text.find_first_of(u" \t") != std::u16string_view::npos;
}

}  // namespace

std::u16string quote_windows_arg(std::u16string_view arg) {
  const bool quote = needs_quotes(arg);
  std::u16string out;
  out.reserve(arg.size() + 2);
  if (quote) out += u'"';
  // Backslashes are literal unless a quote follows them: then each one must
  // be doubled and the quote escaped, or the parser reads them as escapes.
  std::size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
    } else {
      if (c == u'"') out.append(backslashes + 1, u'\\');
      backslashes = 0;
    }
    out += c;
  }
  if (quote) {
    out.append(backslashes, u'\\');  // the closing quote must stay a quote
    out += u'"';
  }
  return out;
}

std::optional<std::u16string> windows_command_line(std::u16string_view program,
                                                   const std::vector<std::u16string>& args) {
  if (program.find(u'\0') != std::u16string_view::npos || program.find(u'"') != std::u16string_view::npos) {
    return std::nullopt;
  }
  std::u16string line;
  if (needs_quotes(program)) {
    line += u'"';
    line += program;
    line += u'"';
  } else {
    line += program;
  }
  for (const std::u16string& arg : args) {
    if (arg.find(u'\0') != std::u16string::npos) return std::nullopt;
    line += u' ';
    line += quote_windows_arg(arg);
  }
  return line;
}

}  // namespace orbilux
