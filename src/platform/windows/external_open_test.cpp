// open_link and reveal_file: what they hand to Windows (a
// recording table), and the real table's calls under Wine: a command line that
// the real parser splits back into the same arguments, a process started from
// it, and a file opened through the shell.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/windows/shell_api.h"
#include "platform/windows/win_handles.h"

namespace orbilux {
namespace {

namespace fs = std::filesystem;

class RecordingShellApi : public ShellApi {
 public:
  std::intptr_t shell_execute_open(const std::wstring& target) const override {
    opened.push_back(target);
    return 2;  // ERROR_FILE_NOT_FOUND as ShellExecuteW reports it: ignored
  }
  bool create_process(const std::wstring& command_line) const override {
    started.push_back(command_line);
    return false;
  }
  mutable std::vector<std::wstring> opened;
  mutable std::vector<std::wstring> started;
};

std::vector<std::wstring> split_with_windows(const std::wstring& line) {
  int count = 0;
  const LocalMemPtr<LPWSTR> argv(CommandLineToArgvW(line.c_str(), &count));
  std::vector<std::wstring> args;
  for (int i = 0; argv != nullptr && i < count; ++i) args.emplace_back(argv.get()[i]);
  return args;
}

bool wait_for_file(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

fs::path fresh_folder(const wchar_t* name) {
  fs::path folder = fs::temp_directory_path() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(WindowsOpenWithShell, HandsTheLinkItselfToTheShell) {
  RecordingShellApi api;
  open_link("https://esahubble.org/images/heic0506a/", api);
  open_link("https://x.test/a&calc.exe|b^c\"d %PATH%", api);
  open_link("https://x.test/\xc3\xa9t\xc3\xa9/\xf0\x9f\x8c\x8c", api);
  EXPECT_EQ(api.opened, (std::vector<std::wstring>{L"https://esahubble.org/images/heic0506a/",
                                                   L"https://x.test/a&calc.exe|b^c\"d %PATH%",
                                                   L"https://x.test/\u00e9t\u00e9/\U0001F30C"}));
  EXPECT_TRUE(api.started.empty());
}

TEST(WindowsRevealInExplorer, StartsExplorerWithOneQuotedSelectArgument) {
  RecordingShellApi api;
  reveal_file(L"C:\\Users\\me\\AppData\\Local\\Orbilux\\Wallpapers\\heic0506a.jpg", api);
  reveal_file(L"C:\\Users\\Jo Smith\\Wall papers\\a\"b.jpg", api);
  reveal_file(std::wstring(L"C:\\x\\") + wchar_t(0xD800) + L".jpg", api);
  ASSERT_EQ(api.started.size(), 3u);
  EXPECT_EQ(api.started[0],
            L"explorer /select,C:\\Users\\me\\AppData\\Local\\Orbilux\\Wallpapers\\heic0506a.jpg");
  EXPECT_EQ(split_with_windows(api.started[1]),
            (std::vector<std::wstring>{L"explorer", L"/select,C:\\Users\\Jo Smith\\Wall papers\\a\"b.jpg"}));
  EXPECT_EQ(api.started[2], L"explorer /select,C:\\x\\\uFFFD.jpg");
  EXPECT_TRUE(api.opened.empty());
}

TEST(WindowsCommandLine, TheSystemParserSplitsQuotedArgumentsBack) {
  const std::vector<std::u16string> args = {u"",           u"a b",
                                            u"\"",         u"\\\"",
                                            u"a\\\\b c\\", u"x\"\"y z",
                                            u"\t\\\\\"",   u"/select,C:\\a b\\",
                                            u"&calc^|",    u"\u00e9 \U0001F30C"};
  auto line = windows_command_line(u"explorer", args);
  ASSERT_TRUE(line.has_value());
  std::vector<std::wstring> expected = {L"explorer"};
  for (const auto& a : args) expected.emplace_back(a.begin(), a.end());
  EXPECT_EQ(split_with_windows(std::wstring(line->begin(), line->end())), expected);
}

TEST(WindowsShellApi, RealCreateProcessStartsTheCommandLineWithoutWaiting) {
  // This test program itself, asked to list no test (quietly: its output
  // shares the suite's log) into a file whose folder name needs quoting.
  const fs::path folder = fresh_folder(L"orbilux process test");
  const fs::path report = folder / L"report one.xml";
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  auto line = windows_command_line(std::u16string(self, self + wcslen(self)),
                                   {u"--gtest_list_tests", u"--gtest_filter=NoSuchSuite.NoSuchTest",
                                    u"--gtest_output=xml:" + report.u16string()});
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(real_shell_api().create_process(std::wstring(line->begin(), line->end())));
  EXPECT_TRUE(wait_for_file(report));
  EXPECT_FALSE(real_shell_api().create_process(L"orbilux-no-such-program-here.exe"));
}

TEST(WindowsShellApi, RealShellExecuteOpensTheTarget) {
  // A batch file opened through the shell writes a marker (Wine has no browser
  // here, so the target is a file whose handler exists).
  const fs::path folder = fresh_folder(L"orbilux shell test");
  const fs::path marker = folder / L"marker.txt";
  const fs::path batch = folder / L"write marker.bat";
  std::ofstream(batch) << "@echo opened> \"" << marker.string() << "\"\r\n";
  EXPECT_GT(real_shell_api().shell_execute_open(batch.wstring()), 32);
  EXPECT_TRUE(wait_for_file(marker));
}

}  // namespace
}  // namespace orbilux
