// Replacing a small file so that readers, a crash or a second process never see
// it half-written: the bytes go to a new file in the same folder, are flushed
// to disk, and the new file is renamed over the old one; and clearing away the
// temporary files that a process killed in the middle of a replacement left.
// Callable from any thread; concurrent callers on one path each leave one whole
// content.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orbilux {

// Writes `bytes` as the whole new content of `path`. The folder must exist.
// The folder itself is not flushed: after a power loss the rename may be lost,
// which leaves the previous whole file (and halves the cost of a save).
// On failure the old file is left as it was and the temporary file is removed.
Result<void, std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Whether `name` is the file name of one of replace_file_atomically's
// temporary files for `target`: the target's file name, ".tmp-", the writer's
// process id, "-" and a sequence number.
bool is_temporary_file_name(const std::filesystem::path& target, const std::filesystem::path& name);

// A save writes, flushes and renames its temporary file moments after creating
// it; one left untouched this long belongs to no live writer.
inline constexpr std::chrono::minutes STALE_TEMPORARY_FILE_AGE{10};

// Removes the regular files beside `target` whose names are our temporary
// names for it and that were last modified at least `min_age` ago. Anything
// else in the folder, and a temporary file another process may be writing
// right now, is left alone. Failures are ignored. Returns the number removed.
std::size_t remove_stale_temporary_files(const std::filesystem::path& target,
                                         std::chrono::seconds min_age = STALE_TEMPORARY_FILE_AGE);

}  // namespace orbilux
