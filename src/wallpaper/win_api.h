// WinApi: the few COM and Win32 calls the Windows wallpaper setter makes, behind
// plain types, so that the setter's algorithm is ordinary portable code. The real
// table (wallpaper/windows) forwards each call to Windows; tests use a fake.
// Implementations hold no state of their own: callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace orbilux {

using HResult = std::int32_t;

struct ComGuid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
  friend bool operator==(const ComGuid&, const ComGuid&) = default;
};

// The shell's DesktopWallpaper class and its IDesktopWallpaper interface.
inline constexpr ComGuid DESKTOP_WALLPAPER_CLASS_ID{
    0xC2CF3110, 0x460E, 0x4FC1, {0xB9, 0xD0, 0x8A, 0x1C, 0x0C, 0x9C, 0xC4, 0xBD}};
inline constexpr ComGuid DESKTOP_WALLPAPER_INTERFACE_ID{
    0xB92B56A9, 0x8B55, 0x4E14, {0x9A, 0x89, 0x01, 0x99, 0xBB, 0xB6, 0xF9, 0x3B}};

inline constexpr HResult WIN_S_OK = 0;
inline constexpr HResult WIN_S_FALSE = 1;
inline constexpr std::uint32_t WIN_COINIT_APARTMENTTHREADED = 0x2;
inline constexpr std::uint32_t WIN_CLSCTX_ALL =
    0x17;  // INPROC_SERVER | INPROC_HANDLER | LOCAL_SERVER | REMOTE_SERVER
inline constexpr int WIN_DWPOS_FILL = 4;
inline constexpr std::uint32_t WIN_SPI_SETDESKWALLPAPER = 0x0014;
inline constexpr std::uint32_t WIN_SPIF_UPDATEINIFILE_SENDCHANGE = 0x0001 | 0x0002;

// An IDesktopWallpaper pointer as the setter sees it: opaque, only passed back.
using DesktopWallpaperPtr = void*;

class WinApi {
 public:
  virtual ~WinApi() = default;

  // CoInitializeEx(nullptr, coinit).
  virtual HResult co_initialize_ex(std::uint32_t coinit) const = 0;
  virtual void co_uninitialize() const = 0;
  // CoCreateInstance(clsid, nullptr, cls_context, iid, object).
  virtual HResult co_create_instance(const ComGuid& clsid, std::uint32_t cls_context, const ComGuid& iid,
                                     DesktopWallpaperPtr* object) const = 0;
  virtual void co_task_mem_free(void* memory) const = 0;

  // IDesktopWallpaper methods and IUnknown::Release on `object`.
  virtual HResult set_position(DesktopWallpaperPtr object, int position) const = 0;
  virtual HResult get_monitor_device_path_count(DesktopWallpaperPtr object, std::uint32_t* count) const = 0;
  // The returned id belongs to the caller, who frees it with co_task_mem_free.
  virtual HResult get_monitor_device_path_at(DesktopWallpaperPtr object, std::uint32_t index,
                                             char16_t** monitor_id) const = 0;
  virtual HResult set_wallpaper(DesktopWallpaperPtr object, const char16_t* monitor_id,
                                const char16_t* path) const = 0;
  virtual std::uint32_t release(DesktopWallpaperPtr object) const = 0;

  // SystemParametersInfoW(action, param, pv_param, flags); non-zero on success.
  virtual int system_parameters_info(std::uint32_t action, std::uint32_t param, void* pv_param,
                                     std::uint32_t flags) const = 0;
  virtual std::uint32_t get_last_error() const = 0;
  // FormatMessageW from the system message table without inserts (from ntdll.dll's
  // table when `from_ntdll`), exactly as returned; empty when there is no text.
  virtual std::u16string format_message(std::uint32_t message_id, bool from_ntdll) const = 0;
};

}  // namespace orbilux
