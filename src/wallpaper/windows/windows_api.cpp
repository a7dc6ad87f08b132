/*
 * Implements WinApi by forwarding each call to COM or Win32, converting ComGuid to GUID and
 * char16_t to wchar_t on the way. windows_api shares one stateless instance across the process,
 * and make_platform_wallpaper_setter gives it to WindowsWallpaperSetter, so the setter never
 * includes windows.h.
 */
#include "wallpaper/windows/windows_api.h"

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <cstring>

#include "platform/windows/win_handles.h"
#include "wallpaper/windows_wallpaper_setter.h"

namespace orbilux {

namespace {

// Ties the portable constants to the SDK's values, so any mismatch fails the build. The first
// assert is what allows char16_t and wchar_t buffers to be reinterpreted below.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(DWPOS_FILL == WIN_DWPOS_FILL);
static_assert(CLSCTX_ALL == WIN_CLSCTX_ALL);
static_assert(COINIT_APARTMENTTHREADED == WIN_COINIT_APARTMENTTHREADED);
static_assert(SPI_SETDESKWALLPAPER == WIN_SPI_SETDESKWALLPAPER);
static_assert((SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) == WIN_SPIF_UPDATEINIFILE_SENDCHANGE);

GUID to_guid(const ComGuid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  // Data4 is eight bytes, copied as they are.
  std::memcpy(out.Data4, g.data4, sizeof out.Data4);
  return out;
}

IDesktopWallpaper* as_wallpaper(DesktopWallpaperPtr object) {
  return static_cast<IDesktopWallpaper*>(object);
}
const wchar_t* as_wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

class RealWinApi final : public WinApi {
 public:
  HResult co_initialize_ex(std::uint32_t coinit) const override { return CoInitializeEx(nullptr, coinit); }
  void co_uninitialize() const override { CoUninitialize(); }
  HResult co_create_instance(const ComGuid& clsid, std::uint32_t cls_context, const ComGuid& iid,
                             DesktopWallpaperPtr* object) const override {
    const GUID class_id = to_guid(clsid);
    const GUID interface_id = to_guid(iid);
    // The interface pointer is written through `object` as void*; COM must already be initialized
    // on the calling thread.
    return CoCreateInstance(class_id, nullptr, cls_context, interface_id, object);
  }
  void co_task_mem_free(void* memory) const override { CoTaskMemFree(memory); }

  HResult set_position(DesktopWallpaperPtr object, int position) const override {
    return as_wallpaper(object)->SetPosition(static_cast<DESKTOP_WALLPAPER_POSITION>(position));
  }
  HResult get_monitor_device_path_count(DesktopWallpaperPtr object, std::uint32_t* count) const override {
    UINT n = 0;
    // The count is written even when the call fails; it stays 0 unless the method sets it.
    HRESULT hr = as_wallpaper(object)->GetMonitorDevicePathCount(&n);
    *count = n;
    return hr;
  }
  HResult get_monitor_device_path_at(DesktopWallpaperPtr object, std::uint32_t index,
                                     char16_t** monitor_id) const override {
    LPWSTR id = nullptr;
    HRESULT hr = as_wallpaper(object)->GetMonitorDevicePathAt(index, &id);
    *monitor_id = reinterpret_cast<char16_t*>(id);
    return hr;
  }
  HResult set_wallpaper(DesktopWallpaperPtr object, const char16_t* monitor_id,
                        const char16_t* path) const override {
    return as_wallpaper(object)->SetWallpaper(as_wide(monitor_id), as_wide(path));
  }
  std::uint32_t release(DesktopWallpaperPtr object) const override { return as_wallpaper(object)->Release(); }

  int system_parameters_info(std::uint32_t action, std::uint32_t param, void* pv_param,
                             std::uint32_t flags) const override {
    return SystemParametersInfoW(action, param, pv_param, flags);
  }
  std::uint32_t get_last_error() const override { return GetLastError(); }

  std::u16string format_message(std::uint32_t message_id, bool from_ntdll) const override {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    if (from_ntdll) {
      // ntdll.dll's message table holds texts for NTSTATUS codes. GetModuleHandleW does not add a
      // reference, so nothing has to be released.
      module = GetModuleHandleW(L"ntdll.dll");
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    LPWSTR buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, the function allocates the text itself and stores the
    // pointer through the buffer argument, which is why &buffer is cast.
    const DWORD length =
        FormatMessageW(flags, module, message_id, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // Owned from here on, so the buffer is freed on return whatever the length is.
    const LocalMemPtr<wchar_t> owned(buffer);
    std::u16string text;
    // `length` counts wchar_t units without the terminator; the text is kept as returned,
    // including any trailing line break.
    if (length != 0 && buffer != nullptr) text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    return text;
  }
};

}  // namespace

std::shared_ptr<const WinApi> windows_api() {
  // One instance for the process; RealWinApi holds no state, so sharing it between threads needs
  // no locking.
  static const std::shared_ptr<const WinApi> api = std::make_shared<RealWinApi>();
  return api;
}

std::shared_ptr<WallpaperSetter> make_platform_wallpaper_setter() {
  return std::make_shared<WindowsWallpaperSetter>(windows_api());
}

}  // namespace orbilux
