#include "hubble/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "platform/http_client.h"
#include "util/file_descriptor.h"
#include "util/uuid.h"
#include "util/write_all.h"

namespace orbilux {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The temporary file while the body streams in.
class TempFile {
 public:
  ~TempFile() { discard(); }

  bool create(const std::filesystem::path& path) {
    path_ = path;
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_.valid()) {
      error_ = errno;
      path_.clear();
      return false;
    }
    return true;
  }
  bool exists() const { return !path_.empty(); }

  bool write_all(std::string_view data) {
    if (orbilux::write_all(fd_.get(), data)) return true;
    error_ = errno;
    return false;
  }

  // Closes the file; every written byte has then reached it (write() leaves
  // nothing buffered in the process).
  bool close() {
    if (fd_.close() != 0 && errno != EINTR) {
      error_ = errno;
      return false;
    }
    return true;
  }

  // Closes and deletes the file, ignoring failures.
  void discard() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

  // Hands the file over to the caller: it is no longer deleted here.
  std::filesystem::path release() {
    std::filesystem::path p = std::move(path_);
    path_.clear();
    return p;
  }

  int error() const { return error_; }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_;
  int error_ = 0;
};

}  // namespace

std::filesystem::path temp_download_path(const std::filesystem::path& folder) {
  return folder / (std::string(TEMP_DOWNLOAD_PREFIX) + uuid_v4().hyphenated() + ".tmp");
}

Result<std::filesystem::path, HubbleError> download_to_temp_file(
    HttpClient& client, const std::string& url, std::uint64_t cap, const std::filesystem::path& temp_folder,
    std::optional<std::chrono::milliseconds> deadline) {
  TempFile file;
  std::optional<HubbleError> failure;  // set by a handler that stops the transfer
  std::optional<std::uint64_t> announced;
  std::uint64_t total = 0;

  auto on_head = [&](const HttpHead& head) {
    if (head.status < 200 || head.status > 299) {
      failure = HubbleError::HttpStatus{head.status};
      return HttpFlow::Stop;
    }
    announced = head.content_length;
    if (announced && *announced > cap) {
      failure = HubbleError::Oversized{*announced};
      return HttpFlow::Stop;
    }
    if (!file.create(temp_download_path(temp_folder))) {
      failure = HubbleError::TempFile{IoError::from_errno(file.error())};
      return HttpFlow::Stop;
    }
    return HttpFlow::Continue;
  };
  auto on_chunk = [&](std::string_view chunk) {
    total = saturating_add(total, chunk.size());
    if (total > cap) {
      failure = HubbleError::Oversized{total};
      return HttpFlow::Stop;
    }
    if (!file.write_all(chunk)) {
      failure = HubbleError::TempFile{IoError::from_errno(file.error())};
      return HttpFlow::Stop;
    }
    return HttpFlow::Continue;
  };

  auto outcome = client.get_stream(url, on_head, on_chunk, {}, deadline);
  if (!outcome) return err(HubbleError::Network{outcome.error().description()});
  if (failure) return err(std::move(*failure));  // the TempFile destructor deletes the file
  if (!file.exists()) {
    // The head was handled without creating a file only when a check failed.
    return err(HubbleError::TempFile{IoError::other("download produced no file")});
  }
  if (!file.close()) return err(HubbleError::TempFile{IoError::from_errno(file.error())});
  if (announced && *announced != total) return err(HubbleError::IncompleteDownload{});
  return file.release();
}

}  // namespace orbilux
