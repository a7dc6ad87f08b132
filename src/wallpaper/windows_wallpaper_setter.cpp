#include "wallpaper/windows_wallpaper_setter.h"

#include "util/path_text.h"

#include <cstdio>
#include <system_error>

namespace orbilux {

namespace {

bool succeeded(HResult hr) { return hr >= 0; }

// The thread's COM apartment for the scope, through `api`. An apartment the
// thread already has (S_FALSE) is still owed its co_uninitialize; a failed
// initialisation (another model in force) is owed none.
class Apartment {
 public:
  Apartment(const WinApi& api, std::uint32_t coinit) : api_(api), result_(api.co_initialize_ex(coinit)) {}
  ~Apartment() {
    if (succeeded(result_)) api_.co_uninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  const WinApi& api_;
  HResult result_;
};

// One reference to the wallpaper object, released with its owner.
class DesktopWallpaperRef {
 public:
  DesktopWallpaperRef(const WinApi& api, DesktopWallpaperPtr object) : api_(api), object_(object) {}
  ~DesktopWallpaperRef() { api_.release(object_); }
  DesktopWallpaperRef(const DesktopWallpaperRef&) = delete;
  DesktopWallpaperRef& operator=(const DesktopWallpaperRef&) = delete;
  DesktopWallpaperPtr get() const { return object_; }

 private:
  const WinApi& api_;
  DesktopWallpaperPtr object_;
};

// Memory from COM's task allocator, freed with its owner.
class TaskMemory {
 public:
  TaskMemory(const WinApi& api, void* memory) : api_(api), memory_(memory) {}
  ~TaskMemory() { api_.co_task_mem_free(memory_); }
  TaskMemory(const TaskMemory&) = delete;
  TaskMemory& operator=(const TaskMemory&) = delete;

 private:
  const WinApi& api_;
  void* memory_;
};

// Steps 4 to 7 of a change through the wallpaper service; true when every call
// succeeded. `path` is passed to every call unchanged.
bool set_through_service(const WinApi& api, const char16_t* path, DisplayScope scope) {
  DesktopWallpaperPtr created = nullptr;
  HResult hr = api.co_create_instance(DESKTOP_WALLPAPER_CLASS_ID, WIN_CLSCTX_ALL,
                                      DESKTOP_WALLPAPER_INTERFACE_ID, &created);
  if (!succeeded(hr) || created == nullptr) return false;
  const DesktopWallpaperRef wallpaper(api, created);

  if (!succeeded(api.set_position(wallpaper.get(), WIN_DWPOS_FILL))) return false;
  if (scope == DisplayScope::AllDisplays) return succeeded(api.set_wallpaper(wallpaper.get(), nullptr, path));
  std::uint32_t count = 0;
  if (!succeeded(api.get_monitor_device_path_count(wallpaper.get(), &count))) return false;
  if (count == 0) return succeeded(api.set_wallpaper(wallpaper.get(), nullptr, path));
  char16_t* monitor = nullptr;
  if (!succeeded(api.get_monitor_device_path_at(wallpaper.get(), 0, &monitor))) return false;
  const TaskMemory monitor_id(api, monitor);
  return succeeded(api.set_wallpaper(wallpaper.get(), monitor, path));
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

  bool service_ok = false;
  {
    const Apartment com(api, WIN_COINIT_APARTMENTTHREADED);
    service_ok = set_through_service(api, path.c_str(), scope);
  }  // the apartment ends before the fallback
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
