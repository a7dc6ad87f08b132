/*
 * Checks the default permission set. Listed operations pass only for the main window's own-origin
 * page. Every table row is granted there, and each name is unique and prefixed by its group. Label
 * globs and denials are also checked.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace orbilux {
namespace {

// Every operation the shell runs for its page (the page bridge's own calls,
// the app, event and process operations, the update facility's and the window
// queries) goes through for the main window's own page, and for no other
// window or origin.
TEST(Permissions, TheShellsOperationsReachOnlyTheMainWindowsOwnPage) {
  const PermissionSet set = default_permission_set();
  const char* const operations[] = {
      "app:name",
      "app:version",
      "app:identifier",
      "app:bundle_type",
      "app:shell_version",
      "app:supports_multiple_windows",
      "event:listen",
      "event:unlisten",
      "event:emit",
      "event:emit_to",
      "process:exit",
      "process:restart",
      "updater:check",
      "updater:download_and_install",
      "window:list",
      "window:title",
      "window:scale_factor",
      "window:inner_size",
      "window:outer_size",
      "window:is_visible",
      "window:is_resizable",
      "window:is_decorated",
      "window:is_focused",
      "window:is_maximized",
      "window:is_minimized",
      "window:is_fullscreen",
      "window:is_always_on_top",
      "window:is_enabled",
      "window:is_maximizable",
      "window:is_minimizable",
      "window:is_closable",
  };
  for (const char* operation : operations) {
    // Only label "main" with an own-origin page passes; each negative changes one input.
    EXPECT_TRUE(permission_granted(set, "main", true, operation)) << operation;
    EXPECT_FALSE(permission_granted(set, "main", false, operation)) << operation;
    EXPECT_FALSE(permission_granted(set, "other", true, operation)) << operation;
  }
  // The shell splits a call's name at its colon: each operation of the table
  // is named after its group, once.
  std::set<std::string_view> names;
  for (const ShellOperation& op : shell_operations()) {
    EXPECT_TRUE(names.insert(op.name).second) << "twice: " << op.name;
    // substr takes "app:" from "app:name" (group size plus one for the colon) and compares it with
    // the group and a colon.
    EXPECT_EQ(op.name.substr(0, op.group.size() + 1), std::string(op.group) + ":") << op.name;
  }
}

TEST(Permissions, GrantedOnlyToTheMainWindowsOwnPages) {
  const PermissionSet set = default_permission_set();
  struct Case {
    const char* label;
    bool app_origin;
    const char* operation;
    bool granted;
  };
  // Each case changes one input of a granted call: the label, the origin or the operation. Names
  // missing from the table, including empty and space-padded ones, are refused.
  const Case cases[] = {
      {"main", true, "app:version", true},
      {"main", true, "event:listen", true},
      {"main", true, "window:toggle_maximize", true},
      {"main", true, "process:restart", true},
      {"main", true, "updater:download_and_install", true},
      {"other", true, "app:version", false},  // another window
      {"Main", true, "app:version", false},   // labels are exact
      {"main2", true, "app:version", false},
      {"", true, "app:version", false},
      {"main", false, "app:version", false},  // a remote origin
      {"main", false, "updater:install", false},
      {"main", true, "window:set_size", false},  // not in the table
      {"main", true, "window:close", false},
      {"main", true, "fs:read_file", false},
      {"main", true, "", false},
      {"main", true, "app:version ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permission_granted(set, c.label, c.app_origin, c.operation), c.granted)
        << c.label << " " << c.app_origin << " " << c.operation;
  }
  // Ties default_permission_set to shell_operations row for row.
  for (const ShellOperation& op : shell_operations()) {
    EXPECT_TRUE(permission_granted(set, "main", true, op.name)) << op.name;
  }
}

TEST(Permissions, DenialAndWildcardLabels) {
  PermissionSet set;
  // The aggregate fields are, in order: operation, window_label, local_pages_only, webview_label,
  // denied.
  set.entries.push_back({"app:name", "win-*", true, std::nullopt, false});
  set.entries.push_back({"app:name", "win-secret", true, std::nullopt, true});
  set.entries.push_back({"app:version", "*", false, std::nullopt, false});
  EXPECT_TRUE(permission_granted(set, "win-1", true, "app:name"));
  // "win-secret" matches both the "win-*" grant and the exact denial, and the denial wins.
  EXPECT_FALSE(permission_granted(set, "win-secret", true, "app:name"));
  // "main" does not match "win-*", so no entry applies.
  EXPECT_FALSE(permission_granted(set, "main", true, "app:name"));
  // This entry is not local-only and "*" matches any label, so a remote page passes.
  EXPECT_TRUE(permission_granted(set, "anything", false, "app:version"));

  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // For "*a*a" against "aaa", the final 'a' first meets label position 1 and leaves a character
  // over. Backtracking to the second star moves the match to the last 'a'.
  const Case cases[] = {
      {"main", "main", true}, {"main", "mai", false}, {"main", "mainx", false}, {"*", "", true},
      {"*", "x", true},       {"a*b", "ab", true},    {"a*b", "axxb", true},    {"a*b", "axxbc", false},
      {"*a*a", "aaa", true},  {"a**", "a", true},     {"", "", true},           {"", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
}

}  // namespace
}  // namespace orbilux
