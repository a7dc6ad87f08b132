#include "wallpaper/windows_wallpaper_setter.h"

#include "util/path_text.h"

#include <cstdio>
#include <system_error>

namespace orbilux {

namespace {

bool succeeded(HResult hr) { return hr >= 0; }

// Steps 4 to 7 of a change through the wallpaper service; true when every call
// succeeded. `path` is passed to every call unchanged.
bool set_through_service(const WinApi& api, const char16_t* path, DisplayScope scope) {
  DesktopWallpaperPtr wallpaper = nullptr;
  HResult hr = api.co_create_instance(DESKTOP_WALLPAPER_CLASS_ID, WIN_CLSCTX_ALL,
                                      DESKTOP_WALLPAPER_INTERFACE_ID, &wallpaper);
  if (!succeeded(hr) || wallpaper == nullptr) return false;

  bool ok = succeeded(api.set_position(wallpaper, WIN_DWPOS_FILL));
  if (ok) {
    if (scope == DisplayScope::AllDisplays) {
      ok = succeeded(api.set_wallpaper(wallpaper, nullptr, path));
    } else {
      std::uint32_t count = 0;
      ok = succeeded(api.get_monitor_device_path_count(wallpaper, &count));
      if (ok && count == 0) {
        ok = succeeded(api.set_wallpaper(wallpaper, nullptr, path));
      } else if (ok) {
        char16_t* monitor = nullptr;
        ok = succeeded(api.get_monitor_device_path_at(wallpaper, 0, &monitor));
        if (ok) {
          ok = succeeded(api.set_wallpaper(wallpaper, monitor, path));
          api.co_task_mem_free(monitor);
        }
      }
    }
  }
  api.release(wallpaper);
  return ok;
}

std::string hex_hresult(std::uint32_t hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace

Result<void, WallpaperError> WindowsWallpaperSetter::set_wallpaper(const std::filesystem::path& file,
                                                                   DisplayScope scope) const {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    return err(WallpaperError{WallpaperError::Kind::NotFound, path_display_text(file)});
  }

  const std::u16string path = path_to_utf16(file);
  const WinApi& api = *api_;

  const HResult init = api.co_initialize_ex(WIN_COINIT_APARTMENTTHREADED);
  const bool service_ok = set_through_service(api, path.c_str(), scope);
  if (succeeded(init)) api.co_uninitialize();
  if (service_ok) return Ok{};

  // The fallback sets every display whatever the scope. SystemParametersInfoW
  // takes a non-const pointer but does not write through it for this action.
  std::u16string buffer = path;
  if (api.system_parameters_info(WIN_SPI_SETDESKWALLPAPER, 0, buffer.data(),
                                 WIN_SPIF_UPDATEINIFILE_SENDCHANGE) != 0) {
    return Ok{};
  }
  return err(WallpaperError{WallpaperError::Kind::Failed, win32_error_text(api, api.get_last_error())});
}

std::uint32_t hresult_from_win32(std::uint32_t code) {
  if (static_cast<std::int32_t>(code) <= 0) return code;
  return 0x80070000u | (code & 0xFFFFu);
}

std::string win32_error_text(const WinApi& api, std::uint32_t last_error) {
  constexpr std::uint32_t NT_STATUS_BIT = 0x10000000u;  // HRESULT_FROM_NT's facility bit
  const std::uint32_t hr = hresult_from_win32(last_error);
  std::u16string message = (hr & NT_STATUS_BIT) != 0 ? api.format_message(hr & ~NT_STATUS_BIT, true)
                                                     : api.format_message(hr, false);
  while (!message.empty()) {
    char16_t c = message.back();
    if (c != u'\t' && c != u'\n' && c != u'\v' && c != u'\f' && c != u'\r' && c != u' ') break;
    message.pop_back();
  }
  if (message.empty()) return hex_hresult(hr);
  return utf16_to_utf8_lossy(message) + " (" + hex_hresult(hr) + ")";
}

}  // namespace orbilux
