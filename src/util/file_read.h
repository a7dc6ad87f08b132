// Opening and reading files whose path comes from outside the program (the
// state file, a picture it names): only a regular file is read. The path is
// opened without blocking and the opened file itself is checked, so a FIFO, a
// device or a folder put at the path can neither stall the reader nor feed it
// without end. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "util/file_handle.h"
#include "util/io_error.h"
#include "util/result.h"

namespace orbilux {

struct FileReadError {
  enum class Kind {
    Unreadable,      // missing, no permission, an I/O error: see `io`
    NotRegularFile,  // a folder, FIFO, socket or device
    TooLarge,        // a regular file above the reader's cap
  };
  Kind kind = Kind::Unreadable;
  IoError io;

  std::string description() const;
};

// The regular file at `path` (links followed), open for reading from its start.
Result<FilePtr, FileReadError> open_regular_file(const std::filesystem::path& path);

// The whole regular file at `path` when it holds at most `max_bytes` bytes;
// never more than max_bytes + 1 bytes are read or held, however large the file
// is or grows while it is read.
Result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes);

// The same for a file already open (from open_regular_file), read whole from
// its start whatever its position.
Result<std::vector<std::uint8_t>, FileReadError> read_whole_file(std::FILE* file, std::uint64_t max_bytes);

}  // namespace orbilux
