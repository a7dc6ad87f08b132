#include "config/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orbilux {
namespace {

TEST(Permissions, GroupsAndCounts) {
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"app", 8},   {"event", 4},   {"image", 5},   {"menu", 22},   {"path", 8},    {"resources", 1},
      {"tray", 12}, {"webview", 4}, {"window", 28}, {"process", 2}, {"updater", 4},
  };
  // Groups come in the table's order, each operation once, named after its group.
  std::vector<std::pair<std::string, size_t>> seen;
  std::set<std::string_view> names;
  for (const ShellOperation& op : shell_operations()) {
    if (seen.empty() || seen.back().first != op.group) seen.emplace_back(std::string(op.group), 0);
    ++seen.back().second;
    EXPECT_TRUE(names.insert(op.name).second) << "twice: " << op.name;
    EXPECT_EQ(op.name.substr(0, op.group.size() + 1), std::string(op.group) + ":") << op.name;
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(shell_operations().size(), 98u);

  const PermissionSet set = default_permission_set();
  ASSERT_EQ(set.entries.size(), 98u);
  for (const PermissionEntry& entry : set.entries) {
    EXPECT_EQ(entry.window_label, "main");
    EXPECT_TRUE(entry.local_pages_only);
    EXPECT_FALSE(entry.webview_label.has_value());
    EXPECT_FALSE(entry.denied);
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
  for (const ShellOperation& op : shell_operations()) {
    EXPECT_TRUE(permission_granted(set, "main", true, op.name)) << op.name;
  }
}

TEST(Permissions, DenialAndWildcardLabels) {
  PermissionSet set;
  set.entries.push_back({"app:name", "win-*", true, std::nullopt, false});
  set.entries.push_back({"app:name", "win-secret", true, std::nullopt, true});
  set.entries.push_back({"app:version", "*", false, std::nullopt, false});
  EXPECT_TRUE(permission_granted(set, "win-1", true, "app:name"));
  EXPECT_FALSE(permission_granted(set, "win-secret", true, "app:name"));
  EXPECT_FALSE(permission_granted(set, "main", true, "app:name"));
  EXPECT_TRUE(permission_granted(set, "anything", false, "app:version"));

  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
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
