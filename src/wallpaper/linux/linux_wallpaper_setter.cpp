/*
 * Chooses how to set a Linux wallpaper from the session's environment variables and hands an
 * absolute path to one backend. set_wallpaper checks that the file exists and makes its path
 * absolute. detect_desktop then maps XDG_CURRENT_DESKTOP, or DESKTOP_SESSION, to a desktop served
 * by the GSettings, Plasma or XFCE backend. For an unknown desktop, is_wayland_session chooses
 * between a refusal that names the desktop through session_desktop_name and painting the X11 root
 * window. The helpers at the end build file URIs and pick the primary monitor for the backends.
 */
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

// Only ASCII A–Z are lowered. Every other byte, including UTF-8 bytes, passes through unchanged,
// so the result does not depend on the locale.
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

// Matching is case-insensitive and mostly by prefix, so "plasmawayland" gives Kde and
// "budgie-desktop" gives Gnome. MATE must match whole, so "Mate-ish" gives nullopt. An empty name,
// or one that is only "x-", also gives nullopt so the caller moves on.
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

// An unset variable reads as empty, the same as one set to "".
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

// A desktop name fit for a message: short, printable, on one line.
bool is_plain_name(std::string_view name) {
  // Only bytes from '!' to '~' pass, so spaces, control characters and every non-ASCII byte fail.
  constexpr std::size_t MAX_NAME_BYTES = 64;
  return !name.empty() && name.size() <= MAX_NAME_BYTES &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~'; });
}

// Where no service of the desktop is known, Wayland leaves nothing to paint.
std::string wayland_desktop_unsupported(std::string_view name) {
  // An empty name, as when session_desktop_name found nothing plain, gets a generic phrase.
  const std::string desktop = name.empty() ? "this Wayland session" : std::string(name);
  return "the wallpaper of " + desktop +
         " cannot be set: on Wayland, Orbilux sets it on GNOME, Cinnamon, MATE, KDE Plasma and XFCE only";
}

}  // namespace

LinuxDesktop detect_desktop(std::string_view xdg_current_desktop, std::string_view desktop_session) {
  // A set XDG_CURRENT_DESKTOP decides alone: DESKTOP_SESSION is not consulted even when no entry
  // is known.
  if (!xdg_current_desktop.empty()) {
    std::size_t start = 0;
    // Using <= lets the loop visit the last entry, even an empty one after a trailing colon. After
    // that entry start is size + 1, which ends the loop. For "::kde" the entries start at 0, 1 and
    // 2: "", "" and "kde".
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
  // "/usr/share/xsessions/plasma" becomes "plasma".
  if (slash != std::string_view::npos) desktop_session.remove_prefix(slash + 1);
  return desktop_of_name(desktop_session).value_or(LinuxDesktop::Other);
}

bool is_wayland_session(std::string_view xdg_session_type, std::string_view wayland_display) {
  const std::string type = lower(xdg_session_type);
  // type is lowered first, so "X11" also counts as x11.
  if (type == "x11") return false;
  if (type == "wayland") return true;
  return !wayland_display.empty();
}

std::string session_desktop_name(std::string_view xdg_current_desktop, std::string_view xdg_session_desktop,
                                 std::string_view desktop_session) {
  // Only the first entry is offered. Without a colon, find returns npos and substr takes the whole
  // string.
  const std::string_view first_current = xdg_current_desktop.substr(0, xdg_current_desktop.find(':'));
  const std::size_t slash = desktop_session.rfind('/');
  if (slash != std::string_view::npos) desktop_session.remove_prefix(slash + 1);
  // The first plain candidate wins, in this order.
  for (std::string_view name : {first_current, xdg_session_desktop, desktop_session}) {
    if (is_plain_name(name)) return std::string(name);
  }
  return {};
}

Result<void, WallpaperError> LinuxWallpaperSetter::set_wallpaper(const std::filesystem::path& file,
                                                                 DisplayScope scope) const {
  std::error_code ec;
  // The error_code overload turns a missing or unreachable path into NotFound rather than an
  // exception.
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    return err(WallpaperError{WallpaperError::Kind::NotFound, path_display_text(file)});
  }
  // The services are other processes: they need the full path.
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return err(linux_wallpaper::failed("cannot resolve the path: " + ec.message()));

  using namespace linux_wallpaper;
  // Other falls through to the session-type check below.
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
  // On Wayland an unknown desktop gets an error rather than a root window that is never on screen.
  if (is_wayland_session(env("XDG_SESSION_TYPE"), env("WAYLAND_DISPLAY"))) {
    return err(failed(wayland_desktop_unsupported(session_desktop_name(
        env("XDG_CURRENT_DESKTOP"), env("XDG_SESSION_DESKTOP"), env("DESKTOP_SESSION")))));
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

// Returns the index of the first monitor marked primary, else 0. An empty list also gives 0, which
// is out of range for it.
std::size_t main_monitor_index(const std::vector<X11Monitor>& monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  return 0;
}

}  // namespace linux_wallpaper
}  // namespace orbilux
