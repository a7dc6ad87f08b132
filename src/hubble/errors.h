// The acquisition errors (HubbleError: archive and download; CacheError: intake
// into the cache) and their display texts, which are what the user sees.
// Plain value types: build, format and move them on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbilux {

// An I/O failure: either an operating-system error code (described as the
// system's message followed by " (os error N)") or a failure with a message of
// its own (for example a lost background worker).
class IoError {
 public:
  static IoError from_errno(int code);
  // A system or generic category code counts as an OS error; any other
  // category is described by its own message.
  static IoError from_error_code(const std::error_code& ec);
  static IoError other(std::string message);

  std::optional<int> os_code() const { return os_code_; }
  std::string description() const;

 private:
  std::optional<int> os_code_;
  std::string message_;
};

// Any error of the image decoder (format detection, header, pixel data).
struct ImageDecodeError {
  std::string message;
};

struct HubbleError {
  // The HTTPS client's description, e.g. "error sending request for url (...)".
  struct Network {
    std::string description;
  };
  struct HttpStatus {
    std::uint16_t status;
  };
  struct NoMatches {};
  struct Oversized {
    std::uint64_t bytes;
  };
  struct IncompleteDownload {};
  // The reason the details page check gave.
  struct Skipped {
    std::string reason;
  };
  struct TempFile {
    IoError error;
  };

  using Variant =
      std::variant<Network, HttpStatus, NoMatches, Oversized, IncompleteDownload, Skipped, TempFile>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  HubbleError(V&& v) : value(std::forward<V>(v)) {}

  Variant value;
};

struct CacheError {
  struct InvalidImage {
    std::string reason;
  };
  struct ResolutionTooLow {
    std::uint32_t width;
    std::uint32_t height;
  };
  struct BadAspect {
    std::uint32_t width;
    std::uint32_t height;
  };
  struct Io {
    IoError error;
  };

  using Variant = std::variant<InvalidImage, ResolutionTooLow, BadAspect, Io>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  CacheError(V&& v) : value(std::forward<V>(v)) {}

  Variant value;
};

std::string fmt_hubble_error(const HubbleError& e);
std::string fmt_cache_error(const CacheError& e);

// The reason text of CacheError::InvalidImage built from a lower-level failure:
// the failure's own display text; the failure itself is consumed.
std::string invalid_image_reason(IoError e);
std::string invalid_image_reason(ImageDecodeError e);

}  // namespace orbilux
