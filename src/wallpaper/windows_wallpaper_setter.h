// WindowsWallpaperSetter: sets the wallpaper through the shell's IDesktopWallpaper
// service, falling back to SystemParametersInfoW. All Windows calls go through a
// WinApi table, so the algorithm builds and is tested on every platform.
// Stateless: callable from several threads at once (each call initialises COM for
// its own thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "util/path_text.h"
#include "wallpaper/wallpaper_setter.h"
#include "wallpaper/win_api.h"

namespace orbilux {

class WindowsWallpaperSetter final : public WallpaperSetter {
 public:
  explicit WindowsWallpaperSetter(std::shared_ptr<const WinApi> api) : api_(std::move(api)) {}

  Result<void, WallpaperError> set_wallpaper(const std::filesystem::path& file,
                                             DisplayScope scope) const override;
  double target_aspect_ratio() const override { return 16.0 / 9.0; }

 private:
  std::shared_ptr<const WinApi> api_;  // the table itself is immutable
};

// HRESULT_FROM_WIN32: a positive code c becomes 0x80070000 | (c & 0xFFFF).
std::uint32_t hresult_from_win32(std::uint32_t code);

// The text of a failed fallback: the system's message for the HRESULT of
// `last_error` (trailing whitespace removed), a blank and "(0xXXXXXXXX)"; only
// "0xXXXXXXXX" when the system has no message.
std::string win32_error_text(const WinApi& api, std::uint32_t last_error);

}  // namespace orbilux
