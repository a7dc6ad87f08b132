/*
 * Holds the fixed table of shell operations, builds the default permission set from it, and
 * answers whether one call is permitted. default_permission_set turns each table row into a grant
 * for window "main" with the entry defaults: local pages only, no web view label, no denial.
 * permission_granted scans every entry. It matches the operation exactly and the window label
 * through the glob of label_matches, and skips local-only entries for other origins. The order of
 * entries does not change the answer.
 */
#include "config/permissions.h"

#include <array>

namespace orbilux {
namespace {

// std::array deduces its size from the initializers, so a new row needs no count change here. The
// tests require every name to be unique and to start with its group and a colon.
constexpr std::array OPERATIONS = {
    // Application information.
    ShellOperation{"app", "app:name"},
    ShellOperation{"app", "app:version"},
    ShellOperation{"app", "app:identifier"},
    ShellOperation{"app", "app:bundle_type"},
    ShellOperation{"app", "app:shell_version"},
    ShellOperation{"app", "app:supports_multiple_windows"},
    ShellOperation{"app", "app:register_listener"},
    ShellOperation{"app", "app:remove_listener"},
    // Events.
    ShellOperation{"event", "event:listen"},
    ShellOperation{"event", "event:unlisten"},
    ShellOperation{"event", "event:emit"},
    ShellOperation{"event", "event:emit_to"},
    // Images.
    ShellOperation{"image", "image:new"},
    ShellOperation{"image", "image:from_bytes"},
    ShellOperation{"image", "image:from_path"},
    ShellOperation{"image", "image:rgba"},
    ShellOperation{"image", "image:size"},
    // Menus.
    ShellOperation{"menu", "menu:new"},
    ShellOperation{"menu", "menu:append"},
    ShellOperation{"menu", "menu:prepend"},
    ShellOperation{"menu", "menu:insert"},
    ShellOperation{"menu", "menu:remove"},
    ShellOperation{"menu", "menu:remove_at"},
    ShellOperation{"menu", "menu:items"},
    ShellOperation{"menu", "menu:get"},
    ShellOperation{"menu", "menu:popup"},
    ShellOperation{"menu", "menu:create_default"},
    ShellOperation{"menu", "menu:set_as_app_menu"},
    ShellOperation{"menu", "menu:set_as_window_menu"},
    ShellOperation{"menu", "menu:text"},
    ShellOperation{"menu", "menu:set_text"},
    ShellOperation{"menu", "menu:is_enabled"},
    ShellOperation{"menu", "menu:set_enabled"},
    ShellOperation{"menu", "menu:set_accelerator"},
    ShellOperation{"menu", "menu:is_checked"},
    ShellOperation{"menu", "menu:set_checked"},
    ShellOperation{"menu", "menu:set_icon"},
    ShellOperation{"menu", "menu:set_as_windows_menu"},
    ShellOperation{"menu", "menu:set_as_help_menu"},
    // Paths.
    ShellOperation{"path", "path:resolve_directory"},
    ShellOperation{"path", "path:resolve"},
    ShellOperation{"path", "path:normalize"},
    ShellOperation{"path", "path:join"},
    ShellOperation{"path", "path:dirname"},
    ShellOperation{"path", "path:extname"},
    ShellOperation{"path", "path:basename"},
    ShellOperation{"path", "path:is_absolute"},
    // Resources.
    ShellOperation{"resources", "resources:close"},
    // Tray.
    ShellOperation{"tray", "tray:new"},
    ShellOperation{"tray", "tray:get_by_id"},
    ShellOperation{"tray", "tray:remove_by_id"},
    ShellOperation{"tray", "tray:set_icon"},
    ShellOperation{"tray", "tray:set_menu"},
    ShellOperation{"tray", "tray:set_tooltip"},
    ShellOperation{"tray", "tray:set_title"},
    ShellOperation{"tray", "tray:set_visible"},
    ShellOperation{"tray", "tray:set_temp_dir_path"},
    ShellOperation{"tray", "tray:set_icon_as_template"},
    ShellOperation{"tray", "tray:set_icon_with_as_template"},
    ShellOperation{"tray", "tray:set_show_menu_on_left_click"},
    // Web views.
    ShellOperation{"webview", "webview:list"},
    ShellOperation{"webview", "webview:position"},
    ShellOperation{"webview", "webview:size"},
    ShellOperation{"webview", "webview:toggle_devtools"},
    // Windows: queries and the maximize toggle only.
    ShellOperation{"window", "window:list"},
    ShellOperation{"window", "window:title"},
    ShellOperation{"window", "window:theme"},
    ShellOperation{"window", "window:scale_factor"},
    ShellOperation{"window", "window:inner_position"},
    ShellOperation{"window", "window:outer_position"},
    ShellOperation{"window", "window:inner_size"},
    ShellOperation{"window", "window:outer_size"},
    ShellOperation{"window", "window:is_fullscreen"},
    ShellOperation{"window", "window:is_minimized"},
    ShellOperation{"window", "window:is_maximized"},
    ShellOperation{"window", "window:is_focused"},
    ShellOperation{"window", "window:is_decorated"},
    ShellOperation{"window", "window:is_resizable"},
    ShellOperation{"window", "window:is_maximizable"},
    ShellOperation{"window", "window:is_minimizable"},
    ShellOperation{"window", "window:is_closable"},
    ShellOperation{"window", "window:is_visible"},
    ShellOperation{"window", "window:is_enabled"},
    ShellOperation{"window", "window:is_always_on_top"},
    ShellOperation{"window", "window:current_monitor"},
    ShellOperation{"window", "window:primary_monitor"},
    ShellOperation{"window", "window:available_monitors"},
    ShellOperation{"window", "window:monitor_from_point"},
    ShellOperation{"window", "window:cursor_position"},
    ShellOperation{"window", "window:tabbing_identifier"},
    ShellOperation{"window", "window:activity_name"},
    ShellOperation{"window", "window:toggle_maximize"},
    // Process control.
    ShellOperation{"process", "process:exit"},
    ShellOperation{"process", "process:restart"},
    // Updates.
    ShellOperation{"updater", "updater:check"},
    ShellOperation{"updater", "updater:download"},
    ShellOperation{"updater", "updater:install"},
    ShellOperation{"updater", "updater:download_and_install"},
};

}  // namespace

// The span views a static array, so it stays valid for the life of the process.
std::span<const ShellOperation> shell_operations() { return OPERATIONS; }

PermissionSet default_permission_set() {
  PermissionSet set;
  set.entries.reserve(OPERATIONS.size());
  for (const ShellOperation& op : OPERATIONS) {
    PermissionEntry entry;
    // The name is copied into owned storage; the table's views point at string literals.
    entry.operation = std::string(op.name);
    // This label has no '*', so only a window labelled exactly "main" matches, not "Main", "main2"
    // or "".
    entry.window_label = "main";
    set.entries.push_back(std::move(entry));
  }
  return set;
}

// On a mismatch after a '*', the star absorbs one more label character and matching restarts just
// after it. Example "a*b" against "axxb": 'a' matches and '*' records resume 1. 'b' fails on each
// 'x' while resume moves to 3, then 'b' matches and the pattern ends: true. Against "axxbc", the
// 'c' forces another retry that runs out of label with 'b' unmatched: false.
bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*": linear enough for labels.
  size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so "a**" matches "a" and "*" matches "". An empty pattern
  // matches only an empty label.
  return p == pattern.size();
}

bool permission_granted(const PermissionSet& set, std::string_view window_label, bool app_origin,
                        std::string_view operation) {
  bool granted = false;
  for (const PermissionEntry& entry : set.entries) {
    // Names compare exactly, so "app:version " with a trailing space matches nothing.
    if (entry.operation != operation || !label_matches(entry.window_label, window_label)) continue;
    // A local-only entry is ignored for a remote origin rather than counted as a denial; another
    // entry may still grant.
    if (entry.local_pages_only && !app_origin) continue;
    // A matching denial wins over every grant.
    if (entry.denied) return false;
    // The loop goes on after a grant, so a later matching denial still wins.
    granted = true;
  }
  // With no matching entry the result is false, so unknown or empty operation names are refused.
  return granted;
}

}  // namespace orbilux
