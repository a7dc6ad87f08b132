// Handing a link or a file to the desktop's own programs: the user's browser
// for a link, the file manager (showing the file selected) for a file. Neither
// ever goes through a command interpreter, so no character of a link or a path
// can start a command of its own.
//
// One declaration for every platform: platform/linux (GIO and the file
// manager's D-Bus service) and platform/windows (ShellExecuteW and Explorer)
// implement it. Callable from any thread; nothing waits for the started program
// and every failure is ignored.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orbilux {

// Opens `link` with the desktop's default handler for its scheme.
void open_link(const std::string& link);

// Shows `file` selected in the file manager. Its existence is not checked.
void reveal_file(const std::filesystem::path& file);

// The two operations as values, so the commands can be tested with recorders.
struct ExternalOpeners {
  std::function<void(const std::string& link)> open_link;
  std::function<void(const std::filesystem::path& file)> reveal_file;
};

// open_link and reveal_file of this platform.
inline ExternalOpeners system_openers() {
  return ExternalOpeners{
      [](const std::string& link) { open_link(link); },
      [](const std::filesystem::path& file) { reveal_file(file); },
  };
}

}  // namespace orbilux
