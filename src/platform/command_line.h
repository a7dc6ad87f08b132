// Windows command lines: a program receives one text and splits it into
// arguments by the rules of the C runtime's parser (CommandLineToArgvW). These
// functions build a text that splits back into exactly the given arguments.
// Portable pure functions (the Windows layer uses them; tested everywhere):
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbilux {

// One argument as it must appear in a command line: unchanged when it holds
// no space, tab or quote; otherwise each quote escaped with a backslash (and
// the backslashes before it doubled), and, when it holds a space or a tab or is
// empty, the whole in quotes with its trailing backslashes doubled. "" for an
// empty argument.
std::u16string quote_windows_arg(std::u16string_view arg);

// The command line for `program` followed by `args`, separated by one space.
// The program name is only put in quotes when it needs them (the program-name
// rule has no escapes). None when a text holds a NUL unit, which no command
// line can carry, or the program name holds a quote.
std::optional<std::u16string> windows_command_line(std::u16string_view program,
                                                   const std::vector<std::u16string>& args);

}  // namespace orbilux
