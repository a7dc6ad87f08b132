// WallpaperSetter: the one way the rest of the program changes the desktop
// wallpaper. Implementations hold no mutable state and may be called from
// several worker threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"
#include "wallpaper/display_scope.h"

namespace orbilux {

struct WallpaperError {
  enum class Kind { NotFound, Failed };
  Kind kind;
  std::string text;  // NotFound: the path's display text; Failed: the platform's error text

  // "Wallpaper file could not be found at …" / "Failed to set desktop wallpaper: …"
  std::string display_text() const;
};

class WallpaperSetter {
 public:
  virtual ~WallpaperSetter() = default;
  virtual Result<void, WallpaperError> set_wallpaper(const std::filesystem::path& file,
                                                     DisplayScope scope) const = 0;
  virtual double target_aspect_ratio() const = 0;
};

// The setter of the platform the program runs on. Defined by the platform layer
// (wallpaper/linux or wallpaper/windows), not by the portable core.
std::shared_ptr<WallpaperSetter> make_platform_wallpaper_setter();

}  // namespace orbilux
