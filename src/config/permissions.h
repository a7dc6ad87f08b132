// The page's permission set: which of the shell's own operations a page may
// call, from which window and which origin. Fixed at build time; the shell
// checks every page call of its own operations against it (the program's own
// commands are not in it). Plain values: read from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbilux {

// One operation of the shell's table, named "<group>:<operation>".
struct ShellOperation {
  std::string_view group;  // "app", "event", "image", "menu", "path", "resources",
                           // "tray", "webview", "window", "process", "updater"
  std::string_view name;   // "app:name", "updater:check", ...
};

// The 98 operations the page is granted, group by group.
std::span<const ShellOperation> shell_operations();

struct PermissionEntry {
  std::string operation;
  // Window-label pattern; "*" matches any run of characters. Ours has none.
  std::string window_label;
  // Granted to pages of the application's own origin only (no remote origin).
  bool local_pages_only = true;
  // Restricts the grant to one web view of the window; none: every web view.
  std::optional<std::string> webview_label;
  // A denial wins over every grant that matches. No entry of ours is one, and
  // none carries a scope.
  bool denied = false;
};

struct PermissionSet {
  std::vector<PermissionEntry> entries;
};

// Every operation of shell_operations() granted to window "main", local pages only.
PermissionSet default_permission_set();

// Whether a page in the window labelled `window_label` may call `operation`;
// `app_origin` says whether the page is of the application's own origin.
bool permission_granted(const PermissionSet& set, std::string_view window_label, bool app_origin,
                        std::string_view operation);

// Matches a window-label pattern, where "*" stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace orbilux
