// The XDG base-directory implementation of the known folders.
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace orbilux {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  // The XDG rules say a relative value is invalid and must be ignored.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// The home of the password database's entry for this user.
std::optional<std::filesystem::path> password_home() {
  const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr || entry.pw_dir == nullptr) return std::nullopt;
  std::filesystem::path home(entry.pw_dir);
  if (!home.is_absolute()) return std::nullopt;
  return home;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  return password_home();
}

std::optional<std::filesystem::path> xdg_dir(const char* var, const char* home_relative) {
  if (auto p = absolute_env(var)) return p;
  if (auto home = home_dir()) return *home / home_relative;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> roaming_app_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  if (ec || p.empty()) return "/tmp";
  return p;
}

Result<std::filesystem::path, std::string> private_temp_folder(const std::string& name) {
  const std::filesystem::path parent = temp_dir();
  const std::filesystem::path folder = parent / name;
  const std::string quoted = "the folder " + folder.string();
  // A folder that others may rename or remove could be swapped for theirs
  // after the checks below: the temporary folder must be sticky if shared.
  struct stat st {};
  if (::stat(parent.c_str(), &st) != 0) return err(quoted + " cannot be made: " + std::strerror(errno));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return err(quoted + " would be in " + parent.string() + ", which others may change");
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return err(quoted + " cannot be made: " + std::strerror(errno));
  // Whoever made it, it is checked as it is now: lstat, so a link is seen.
  if (::lstat(folder.c_str(), &st) != 0) return err(quoted + " cannot be read: " + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return err(quoted + " is a link");
  if (!S_ISDIR(st.st_mode)) return err(quoted + " is not a folder");
  if (st.st_uid != geteuid()) return err(quoted + " belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return err(quoted + " may be written by other users");
  return folder;
}

}  // namespace orbilux
