// Replacing a small file so that readers, a crash or a second process never see
// it half-written: the bytes go to a new file in the same folder, are flushed
// to disk, and the new file is renamed over the old one. Callable from any
// thread; concurrent callers on one path each leave one whole content.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orbilux {

// Writes `bytes` as the whole new content of `path`. The folder must exist.
// The folder itself is not flushed: after a power loss the rename may be lost,
// which leaves the previous whole file (and halves the cost of a save).
// On failure the old file is left as it was and the temporary file is removed.
Result<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                  std::string_view bytes);

}  // namespace orbilux
