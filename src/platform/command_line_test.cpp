/*
 * Tests the Windows quoting against a splitter written here that follows the runtime's rules for
 * the arguments after the program name. The first test pins exact outputs for chosen inputs. The
 * second checks the round trip: each argument quoted alone splits back into itself, and a whole
 * command line, its program name cut off, splits back into the full list. The third covers the
 * program name's quoting and the refused texts.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbilux {
namespace {

// The C runtime's splitting of arguments after the program name (the rules of
// CommandLineToArgvW and msvcrt since 2008): 2n backslashes before a quote give
// n backslashes and the quote toggles quoting; 2n+1 give n and a literal quote;
// other backslashes are literal; "" inside quotes gives a literal quote.
std::vector<std::u16string> split_args(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  // Each pass skips blanks, then reads one argument up to an unquoted blank or the end, so
  // trailing blanks or an empty line add no argument.
  while (true) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i == line.size()) return args;
    std::u16string arg;
    bool quoted = false;
    // While quoted, spaces and tabs belong to the argument.
    while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      // Example: three backslashes then a quote give one backslash and a literal quote, with
      // quoting unchanged; two give one backslash and toggle quoting.
      if (i < line.size() && line[i] == u'"') {
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg += u'"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(backslashes, u'\\');
        // After trailing backslashes the next unit may be a blank outside quotes; it is left for
        // the outer loop, which ends the argument there.
        if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) arg += line[i++];
      }
    }
    // Pushed even when empty, as `""` yields.
    args.push_back(std::move(arg));
  }
}

TEST(QuoteWindowsArg, QuotesOnlyWhatTheParserWouldSplitOrUnescape) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  const Case cases[] = {
      {u"", u"\"\""},
      {u"plain", u"plain"},
      {u"/select,C:\\Users\\me\\Pictures\\a.jpg", u"/select,C:\\Users\\me\\Pictures\\a.jpg"},
      {u"/select,C:\\My Pictures\\a b.jpg", u"\"/select,C:\\My Pictures\\a b.jpg\""},
      {u"tab\there", u"\"tab\there\""},
      {u"a\"b", u"a\\\"b"},
      {u"a\\\"b", u"a\\\\\\\"b"},
      {u"C:\\dir\\", u"C:\\dir\\"},              // no quotes: trailing backslashes stay single
      {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},  // quoted: doubled before the closing quote
      {u"a&b|c^d<e>f%g%", u"a&b|c^d<e>f%g%"},    // the interpreter's characters mean nothing here
      {u"\u00e9t\u00e9 \U0001F30C", u"\"\u00e9t\u00e9 \U0001F30C\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_windows_arg(c.in), c.out) << std::string(c.in.begin(), c.in.end());
  }
}

TEST(QuoteWindowsArg, EveryArgumentSplitsBackUnchanged) {
  const std::vector<std::u16string> args = {u"",        u" ",           u"\"",
                                            u"\\",      u"\\\\\"",      u"a b\\",
                                            u"a\\\\b",  u"\"quoted\"",  u"x\"\"y",
                                            u"end\\\\", u"\t\\\"\\ \"", u"/select,C:\\a b\\c.jpg",
                                            u"&calc",   u"^|%PATH%",    u"\\\\server\\share\\f d\\"};
  for (const auto& arg : args) {
    EXPECT_EQ(split_args(quote_windows_arg(arg)), std::vector<std::u16string>{arg})
        << std::string(arg.begin(), arg.end());
  }
  auto line = windows_command_line(u"explorer", args);
  ASSERT_TRUE(line.has_value());
  ASSERT_EQ(line->rfind(u"explorer ", 0), 0u);
  // Nine is the length of "explorer ", cut off because the program name splits by its own rule.
  EXPECT_EQ(split_args(std::u16string_view(*line).substr(9)), args);
}

TEST(WindowsCommandLine, ProgramNameAndRefusedTexts) {
  EXPECT_EQ(windows_command_line(u"explorer", {u"/select,C:\\a b.jpg"}), u"explorer \"/select,C:\\a b.jpg\"");
  EXPECT_EQ(windows_command_line(u"C:\\Program Files\\x.exe", {}), u"\"C:\\Program Files\\x.exe\"");
  EXPECT_EQ(windows_command_line(u"a\"b", {}), std::nullopt);
  // The length is given so the NUL unit stays in the text.
  EXPECT_EQ(windows_command_line(u"explorer", {std::u16string(u"a\0b", 3)}), std::nullopt);
  EXPECT_EQ(windows_command_line(std::u16string_view(u"x\0", 2), {}), std::nullopt);
}

}  // namespace
}  // namespace orbilux
