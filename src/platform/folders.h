// The user's known folders: where the state file, the cache and temporary
// downloads live. One declaration for every platform; the Linux (XDG)
// implementation is folders.cpp, the Windows one lives in platform/windows/.
// Reads only the environment / the shell's folder registry: any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace orbilux {

// Per-user, machine-local application data (the cache lives here).
// Linux: $XDG_DATA_HOME if set and absolute, else $HOME/.local/share.
// Windows: FOLDERID_LocalAppData. Nothing when it cannot be determined.
std::optional<std::filesystem::path> local_app_data_dir();

// Per-user, roaming application data (the state file lives here).
// Linux: $XDG_CONFIG_HOME if set and absolute, else $HOME/.config.
// Windows: FOLDERID_RoamingAppData. Nothing when it cannot be determined.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The system temporary folder; the last fallback of both folders above.
std::filesystem::path temp_dir();

}  // namespace orbilux
