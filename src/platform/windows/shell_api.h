// The two Windows calls that hand a link or a file to other programs, behind a
// small table so that the commands' use of them is tested with a recorder; the
// real table forwards to Windows. Stateless: callable from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orbilux {

class ShellApi {
 public:
  virtual ~ShellApi() = default;
  // ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL):
  // the program registered for the target's protocol or type. Its result
  // (greater than 32 on success).
  virtual std::intptr_t shell_execute_open(const std::wstring& target) const = 0;
  // CreateProcessW with no application name, this command line, no creation
  // flags, working folder or environment of its own; both handles closed at
  // once. False when the program could not be started.
  virtual bool create_process(const std::wstring& command_line) const = 0;
};

const ShellApi& real_shell_api();

// The link, as UTF-16, to shell_execute_open: the shell starts the handler of
// the link's protocol and no command interpreter ever reads the link.
void open_link(const std::string& link, const ShellApi& api);

// explorer "/select,<path>", the argument quoted by the command-line rules;
// unpaired surrogates of the path become U+FFFD.
void reveal_file(const std::filesystem::path& file, const ShellApi& api);

}  // namespace orbilux
