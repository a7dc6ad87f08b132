/*
 * Carries out the system-independent part of starting a Windows update installer.
 * install_windows_package classifies the package by its first bytes, gets a new folder from the
 * api table and writes the NSIS or MSI installer into it, or extracts a ZIP and takes its first
 * .exe or .msi. It then starts the installer through api.shell_execute with parameters that
 * restart the app with its own arguments. FolderRemoval deletes the folder on every failure after
 * it exists; only a successful start keeps it and calls api.exit_process(0).
 */
#include "updater/windows_install.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include "updater/zip_reader.h"

namespace orbilux {
namespace {

// The bytes are taken as UTF-8 explicitly; a plain std::string would be read in the system's code
// page on Windows.
std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

Result<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Cleared so that a failure leaving errno unset reports EIO instead of an older code.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    const int e = errno != 0 ? errno : EIO;
    return err("could not write " + path_utf8(path) + ": " + std::generic_category().message(e));
  }
  return Ok{};
}

// A ZIP entry's name as a relative path inside the folder; nothing that could
// climb out of it (no "..", no root, no drive, no backslash).
std::optional<std::filesystem::path> safe_relative_path(std::string_view name) {
  std::filesystem::path out;
  std::size_t start = 0;
  // An empty name or a leading slash, an absolute path, is rejected before the walk.
  if (name.empty() || name.front() == '/') return std::nullopt;
  while (start < name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Empty parts reject doubled slashes such as a//b; the NUL in the set is found only because
    // the length 3 is passed.
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of("\\:\0", 0, 3) != std::string_view::npos) {
      return std::nullopt;
    }
    out /= utf8_path(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool has_extension(std::string_view name, std::string_view ext) {
  // Case-insensitive match of a final dot and extension: Setup.EXE lowers to exe and matches, a
  // name of just exe is too short; ext must be lowercase.
  if (name.size() < ext.size() + 1 || name[name.size() - ext.size() - 1] != '.') return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = name[name.size() - ext.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

// Removes a folder with its contents when the scope is left, unless kept.
class FolderRemoval {
 public:
  explicit FolderRemoval(std::filesystem::path folder) : folder_(std::move(folder)) {}
  FolderRemoval(const FolderRemoval&) = delete;
  FolderRemoval& operator=(const FolderRemoval&) = delete;
  // Removal errors are ignored, so a failed cleanup leaves the caller's result unchanged.
  ~FolderRemoval() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void keep() { folder_.clear(); }

 private:
  std::filesystem::path folder_;
};

struct Installer {
  std::filesystem::path path;
  WindowsPackageKind kind;
};

// Extracts the whole archive into `folder`; the first file, in the archive's
// order, ending in .exe or .msi is the installer.
Result<Installer, std::string> extract_installer(std::string_view zip, const std::filesystem::path& folder) {
  auto entries = read_zip_directory(zip);
  if (!entries) return err(std::move(entries).error());
  std::optional<Installer> found;
  // Any unsafe name, folder or write failure ends extraction; the caller's FolderRemoval removes
  // what was already written.
  for (const ZipEntry& e : *entries) {
    auto rel =
        safe_relative_path(e.is_folder() ? std::string_view(e.name).substr(0, e.name.size() - 1) : e.name);
    if (!rel) return err("the archive entry " + e.name + " has an unsafe path");
    const std::filesystem::path target = folder / *rel;
    std::error_code ec;
    // Files create their parent folders too, so entries listed before their folder still land.
    std::filesystem::create_directories(e.is_folder() ? target : target.parent_path(), ec);
    if (ec) return err(ec.message());
    if (e.is_folder()) continue;
    auto bytes = extract_zip_entry(zip, e, 1ull << 30);
    if (!bytes) return err(std::move(bytes).error());
    if (auto w = write_file(target, *bytes); !w) return err(std::move(w).error());
    // The first .exe or .msi in archive order is chosen; later ones are still extracted but not
    // started.
    if (!found && has_extension(e.name, "exe")) found = Installer{target, WindowsPackageKind::Nsis};
    if (!found && has_extension(e.name, "msi")) found = Installer{target, WindowsPackageKind::Msi};
  }
  if (!found) return err(std::string("binary for the current target not found in the archive"));
  return *found;
}

std::string joined_arguments(const std::vector<std::string>& own_args) {
  std::string out;
  for (const auto& a : own_args) {
    if (!out.empty()) out += ' ';
    out += escape_windows_argument(a);
  }
  return out;
}

}  // namespace

Result<WindowsPackageKind, std::string> classify_windows_package(std::string_view p) {
  auto starts = [&](std::string_view magic) { return p.substr(0, magic.size()) == magic; };
  using namespace std::string_view_literals;
  if (starts("PK\x03\x04"sv) || starts("PK\x05\x06"sv) || starts("PK\x07\x08"sv) ||
      starts("PK00PK\x03\x04"sv)) {
    return WindowsPackageKind::Zip;
  }
  if (starts("MZ"sv)) return WindowsPackageKind::Nsis;
  if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return WindowsPackageKind::Msi;
  return err(std::string("invalid updater binary format"));
}

std::string escape_windows_argument(std::string_view arg) {
  // Plain non-empty arguments pass unchanged; an empty one becomes "" so it still counts as an
  // argument.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // E.g. `a b\` becomes `"a b\\"`, the doubled backslash keeping the closing quote unescaped; `say
  // "hi"` becomes `"say \"hi\""`.
  out.append(backslashes * 2, '\\');  // before the closing quote
  return out + "\"";
}

std::string shell_execute_error_text(std::intptr_t result,
                                     const std::function<std::string(int)>& system_message) {
  // Codes 2, 3, 5, 8 and 11 share their numbers with system errors, so the system's text is used
  // for them.
  switch (result) {
    case 0:
      return "the system is out of memory or resources";
    case 2:
    case 3:
    case 5:
    case 8:
    case 11:
      return system_message(static_cast<int>(result));
    case 26:
      return "a sharing violation occurred";
    case 27:
    case 31:
      return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
      return "the DDE transaction failed";
    case 32:
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(result);
  }
}

std::string nsis_parameters(const std::vector<std::string>& own_args) {
  // E.g. arguments --flag and two words give /P /UPDATE /R /ARGS --flag "two words".
  std::string p = "/P /UPDATE /R /ARGS";
  if (!own_args.empty()) {
    p += ' ';
    p += joined_arguments(own_args);
  }
  return p;
}

std::string msi_parameters(const std::filesystem::path& msi, const std::vector<std::string>& own_args) {
  // The MSI path is quoted by escape_windows_argument's rules; the joined arguments sit inside
  // LAUNCHAPPARGS's quotes.
  return "/i " + escape_windows_argument(path_utf8(msi)) +
         " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" + joined_arguments(own_args) + "\"";
}

std::filesystem::path msiexec_path(const std::optional<std::string>& system_root) {
  if (!system_root) return std::filesystem::path("msiexec.exe");
  return utf8_path(*system_root) / "System32" / "msiexec.exe";
}

Result<void, std::string> install_windows_package(std::string_view package,
                                                  const std::vector<std::string>& own_args,
                                                  const WindowsInstallApi& api) {
  auto kind = classify_windows_package(package);
  if (!kind) return err(std::move(kind).error());
  // The folder is made only after classification, so an unrecognized package leaves nothing on
  // disk.
  auto folder = api.make_temp_dir();
  if (!folder) return err(std::move(folder).error());
  // The installer runs from the folder, so it stays once the installer has
  // started; on any failure before that it goes, with what was written to it.
  FolderRemoval removal(*folder);

  Installer installer;
  if (*kind == WindowsPackageKind::Zip) {
    auto found = extract_installer(package, *folder);
    if (!found) return err(std::move(found).error());
    installer = *found;
  } else {
    installer.kind = *kind;
    // Bare packages carry no file name, so one with the extension the kind needs is given.
    installer.path =
        *folder / (*kind == WindowsPackageKind::Nsis ? "orbilux-update.exe" : "orbilux-update.msi");
    if (auto w = write_file(installer.path, package); !w) return err(std::move(w).error());
  }

  std::intptr_t result = 0;
  if (installer.kind == WindowsPackageKind::Nsis) {
    result = api.shell_execute(installer.path, nsis_parameters(own_args));
  } else {
    result =
        api.shell_execute(msiexec_path(api.get_env("SYSTEMROOT")), msi_parameters(installer.path, own_args));
  }
  // ShellExecuteW results of 32 or less are failures; returning here lets FolderRemoval delete the
  // folder.
  if (result <= 32) return err(shell_execute_error_text(result, api.system_message));
  removal.keep();
  // With a recording table exit_process returns, and the call reports success.
  api.exit_process(0);
  return Ok{};
}

}  // namespace orbilux
