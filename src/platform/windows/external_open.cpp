// Links and files on Windows: ShellExecuteW on the link itself (never
// `cmd /C start`, where '&', '|' and '^' in a link would run commands), and
// Explorer started with "/select," and the path.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/external_open.h"
#include "platform/windows/shell_api.h"
#include "platform/windows/win_handles.h"
#include "util/utf8.h"

namespace orbilux {
namespace {

std::wstring utf8_to_wide(std::string_view text) {
  const std::u16string utf16 = utf8_to_utf16_lossy(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::u16string without_unpaired_surrogates(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = static_cast<char16_t>(text[i]);
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += c;
      out += static_cast<char16_t>(text[++i]);
    } else {
      out += (high || low) ? u'\uFFFD' : c;
    }
  }
  return out;
}

class RealShellApi : public ShellApi {
 public:
  std::intptr_t shell_execute_open(const std::wstring& target) const override {
    // The shell may use COM to find the handler; an apartment the thread
    // already has is kept.
    const ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result);
  }

  bool create_process(const std::wstring& command_line) const override {
    std::wstring writable = command_line;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      return false;
    }
    // Neither is needed: the process runs on its own.
    const HandlePtr started(process.hProcess);
    const HandlePtr thread(process.hThread);
    return true;
  }
};

}  // namespace

const ShellApi& real_shell_api() {
  static const RealShellApi api;
  return api;
}

void open_link(const std::string& link, const ShellApi& api) {
  (void)api.shell_execute_open(utf8_to_wide(link));  // a failure is not reported
}

void reveal_file(const std::filesystem::path& file, const ShellApi& api) {
  auto line = windows_command_line(u"explorer", {u"/select," + without_unpaired_surrogates(file.native())});
  if (!line) return;  // a path with a NUL cannot be passed on
  (void)api.create_process(std::wstring(line->begin(), line->end()));
}

void open_link(const std::string& link) { open_link(link, real_shell_api()); }

void reveal_file(const std::filesystem::path& file) { reveal_file(file, real_shell_api()); }

}  // namespace orbilux
