#include "util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "util/file_descriptor.h"

namespace orbilux {
namespace {

FileReadError unreadable(int code) {
  return FileReadError{FileReadError::Kind::Unreadable, IoError::from_errno(code != 0 ? code : EIO)};
}

FileReadError not_regular() {
  return FileReadError{FileReadError::Kind::NotRegularFile, IoError::other("not a regular file")};
}

// One buffer of the file's size, filled by one read; more only if the file has
// grown since its size was taken, and never past the cap.
template <class Bytes>
Result<Bytes, FileReadError> read_whole(std::FILE* f, std::uint64_t max_bytes) {
  const FileReadError too_large{
      FileReadError::Kind::TooLarge,
      IoError::other("the file is larger than " + std::to_string(max_bytes) + " bytes")};
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) return err(unreadable(errno));
  if (!S_ISREG(st.st_mode)) return err(not_regular());
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return err(too_large);
  if (std::fseek(f, 0, SEEK_SET) != 0) return err(unreadable(errno));
  Bytes bytes(static_cast<std::size_t>(st.st_size), typename Bytes::value_type{});
  std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  bytes.resize(n);
  char chunk[16384];
  for (;;) {
    // One byte past the cap is enough to refuse the file.
    const std::uint64_t left = max_bytes - bytes.size();
    const std::size_t room = left < sizeof chunk ? static_cast<std::size_t>(left) + 1 : sizeof chunk;
    n = std::fread(chunk, 1, room, f);
    if (n == 0) break;
    if (bytes.size() + n > max_bytes) return err(too_large);
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (std::ferror(f)) return err(unreadable(errno));
  return bytes;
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
  return read_whole<std::string>(opened.value().get(), max_bytes);
}

Result<std::vector<std::uint8_t>, FileReadError> read_whole_file(std::FILE* file, std::uint64_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(file, max_bytes);
}

}  // namespace orbilux
