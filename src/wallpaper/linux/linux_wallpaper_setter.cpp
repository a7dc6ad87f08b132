#include "wallpaper/linux/linux_wallpaper_setter.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "util/path_text.h"
#include "wallpaper/linux/backends.h"

namespace orbilux {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return name.starts_with(p); });
}

std::optional<LinuxDesktop> desktop_of_name(std::string_view raw) {
  std::string name = lower(raw);
  if (name.starts_with("x-")) name.erase(0, 2);  // "X-Cinnamon"
  if (name.empty()) return std::nullopt;
  if (starts_with_any(name, {"gnome", "ubuntu", "unity", "budgie", "pantheon"})) return LinuxDesktop::Gnome;
  if (name.starts_with("cinnamon")) return LinuxDesktop::Cinnamon;
  if (name == "mate") return LinuxDesktop::Mate;
  if (starts_with_any(name, {"kde", "plasma"})) return LinuxDesktop::Kde;
  if (starts_with_any(name, {"xfce", "xubuntu"})) return LinuxDesktop::Xfce;
  return std::nullopt;
}

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

}  // namespace

LinuxDesktop detect_desktop(std::string_view xdg_current_desktop, std::string_view desktop_session) {
  if (!xdg_current_desktop.empty()) {
    std::size_t start = 0;
    while (start <= xdg_current_desktop.size()) {
      std::size_t end = xdg_current_desktop.find(':', start);
      if (end == std::string_view::npos) end = xdg_current_desktop.size();
      if (auto d = desktop_of_name(xdg_current_desktop.substr(start, end - start))) return *d;
      start = end + 1;
    }
    return LinuxDesktop::Other;
  }
  // Some display managers put the session file's path here.
  const std::size_t slash = desktop_session.rfind('/');
  if (slash != std::string_view::npos) desktop_session.remove_prefix(slash + 1);
  return desktop_of_name(desktop_session).value_or(LinuxDesktop::Other);
}

Result<void, WallpaperError> LinuxWallpaperSetter::set_wallpaper(const std::filesystem::path& file,
                                                                 DisplayScope scope) const {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    return err(WallpaperError{WallpaperError::Kind::NotFound, path_display_text(file)});
  }
  // The services are other processes: they need the full path.
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return err(linux_wallpaper::failed("cannot resolve the path: " + ec.message()));

  using namespace linux_wallpaper;
  switch (detect_desktop(env("XDG_CURRENT_DESKTOP"), env("DESKTOP_SESSION"))) {
    case LinuxDesktop::Gnome:
      return set_gsettings_background(GNOME_BACKGROUND, absolute);
    case LinuxDesktop::Cinnamon:
      return set_gsettings_background(CINNAMON_BACKGROUND, absolute);
    case LinuxDesktop::Mate:
      return set_gsettings_background(MATE_BACKGROUND, absolute);
    case LinuxDesktop::Kde:
      return set_plasma_wallpaper(absolute, scope);
    case LinuxDesktop::Xfce:
      return set_xfce_wallpaper(absolute, scope);
    case LinuxDesktop::Other:
      break;
  }
  return set_x11_root_wallpaper(absolute, scope);
}

std::shared_ptr<WallpaperSetter> make_platform_wallpaper_setter() {
  return std::make_shared<LinuxWallpaperSetter>();
}

namespace linux_wallpaper {

std::string file_uri(const std::filesystem::path& file) {
  g_autofree gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri == nullptr) return "file://" + file.string();
  return uri;
}

std::size_t main_monitor_index(const std::vector<X11Monitor>& monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  return 0;
}

}  // namespace linux_wallpaper
}  // namespace orbilux
