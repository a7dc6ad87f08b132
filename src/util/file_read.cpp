#include "util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/file_descriptor.h"

namespace orbilux {
namespace {

FileReadError unreadable(int code) {
  return FileReadError{FileReadError::Kind::Unreadable, IoError::from_errno(code != 0 ? code : EIO)};
}

FileReadError not_regular() {
  return FileReadError{FileReadError::Kind::NotRegularFile, IoError::other("not a regular file")};
}

}  // namespace

std::string FileReadError::description() const { return io.description(); }

Result<FilePtr, FileReadError> open_regular_file(const std::filesystem::path& path) {
  // A device is not even opened (opening some has effects of its own); the
  // check is made again on the opened file, in case the path changed between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(unreadable(errno));
  if (!S_ISREG(st.st_mode)) return err(not_regular());
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return err(unreadable(errno));
  if (::fstat(fd.get(), &st) != 0) return err(unreadable(errno));
  if (!S_ISREG(st.st_mode)) return err(not_regular());
  FilePtr file(::fdopen(fd.get(), "rb"));
  if (!file) return err(unreadable(errno));
  fd.release();  // the stream owns it now
  return file;
}

Result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return err(std::move(opened).error());
  std::FILE* f = opened.value().get();
  const FileReadError too_large{FileReadError::Kind::TooLarge,
                                IoError::other("larger than " + std::to_string(max_bytes) + " bytes")};
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return err(too_large);
  std::string text;
  char buffer[16384];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    if (n == 0) break;
    if (text.size() + n > max_bytes) return err(too_large);  // it grew since
    text.append(buffer, n);
  }
  if (std::ferror(f)) return err(unreadable(errno));
  return text;
}

}  // namespace orbilux
