// The tray icon on Linux desktops: a StatusNotifierItem with its menu over
// D-Bus (libayatana-appindicator3), which falls back by itself to an XEmbed
// tray icon where no StatusNotifierItem host runs and registers as soon as a
// watcher appears. The tray shows the menu it is given and reports what the
// user picks and what the host reports of the icon; what an item does is the
// caller's business.
//
// Threads: main thread only, after gtk_init; the tray lives until the process
// ends. The handlers are called on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orbilux {

// One entry of the menu. Submenus and the separator have no id of their own.
struct TrayMenuEntry {
  enum class Kind { Item, Submenu, Separator };
  Kind kind;
  std::string id;                       // items only
  std::string label;                    // items and submenus
  std::vector<TrayMenuEntry> children;  // submenus only
};

// What the tray host reports of the pointer on the icon. The Linux hosts report
// only activations: a primary activation (a left click, the item being more
// than a menu) arrives as a left-button release; the menu opens on a right
// click.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

struct TraySpec {
  std::string id;       // names the StatusNotifierItem and its object path
  std::string tooltip;  // the icon's title and the fallback icon's tooltip
  std::vector<TrayMenuEntry> menu;
  // The application icon (PNG bytes; empty when the application has none);
  // when it cannot be written where the tray host can read it, the icon is
  // the icon theme's `icon_name` instead (none when empty or not installed).
  std::string icon_png;
  std::string icon_name;
  // Called with the id of the chosen item.
  std::function<void(std::string_view id)> on_menu_item;
  // Called with what the host reports of the icon itself.
  std::function<void(const TrayIconEvent& event)> on_icon_event;
  // Called when the StatusNotifierItem watcher (the tray host's registry: a
  // panel's tray, which hosts run in) leaves the bus, taking the icon with it.
  std::function<void()> on_host_gone;
};

// Builds the menu and the icon and shows it; standard error says why when
// the icon falls back to the theme's. Fails, leaving nothing behind, when
// there is no display, the icon bytes are no image, or the indicator cannot
// be created. Called once.
Result<void, std::string> create_tray(TraySpec spec);

// Whether a tray host shows the icon, so that a hidden window can be brought
// back from it: a StatusNotifierItem watcher reports a registered host (the
// icon is registered with it, or is on its way there), or the XEmbed fallback
// icon sits in a tray. False before create_tray. Asks the watcher over D-Bus
// (a short blocking call): meant for rare user actions such as closing the
// window.
bool tray_host_present();

// The object path of the icon's StatusNotifierItem on the session bus.
std::string tray_item_object_path();

}  // namespace orbilux
