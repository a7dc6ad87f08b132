// The user's known folders: where the state file, the cache and temporary
// downloads live. One declaration for every platform; the Linux (XDG)
// implementation is folders.cpp, the Windows one lives in platform/windows/.
// Reads only the environment / the shell's folder registry: any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace orbilux {

// Per-user, machine-local application data (the cache lives here).
// Linux: $XDG_DATA_HOME if set and absolute, else <home>/.local/share, where
// the home is $HOME if set and absolute, else the user's entry in the
// password database (as GLib finds it).
// Windows: FOLDERID_LocalAppData. Nothing when it cannot be determined.
std::optional<std::filesystem::path> local_app_data_dir();

// Per-user, roaming application data (the state file lives here).
// Linux: $XDG_CONFIG_HOME if set and absolute, else <home>/.config.
// Windows: FOLDERID_RoamingAppData. Nothing when it cannot be determined.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The system temporary folder (temporary downloads).
std::filesystem::path temp_dir();

// The folder `name` in the temporary folder, for the program's files when the
// user's folders above are unknown. Made, for the user alone, when missing.
// Anyone may make that folder first, to read what lands in it or to plant
// links there: an existing one is refused, with the reason, unless it is a
// real folder (no link), the user's own and writable by no one else.
// Windows: the temporary folder is in the user's profile; the folder is made
// when missing.
Result<std::filesystem::path, std::string> private_temp_folder(const std::string& name);

}  // namespace orbilux
