/*
 * Turns an error into a user-facing sentence chosen by its kind.
 */
#include "wallpaper/wallpaper_setter.h"

namespace orbilux {

std::string WallpaperError::display_text() const {
  switch (kind) {
    case Kind::NotFound:
      return "Wallpaper file could not be found at " + text;
    case Kind::Failed:
      return "Failed to set desktop wallpaper: " + text;
  }
  // Reached only for a value outside the enum; returns the bare text.
  return text;
}

}  // namespace orbilux
