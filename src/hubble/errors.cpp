#include "hubble/errors.h"

#include <charconv>
#include <cstring>

namespace orbilux {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// "×" (U+00D7) as its UTF-8 bytes.
constexpr const char* TIMES_SIGN = "\xC3\x97";

std::string dims(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + TIMES_SIGN + std::to_string(h);
}

// One digit after the point, independent of the process locale (the GUI
// toolkit may switch LC_NUMERIC to a decimal comma).
std::string mebibytes_one_decimal(std::uint64_t bytes) {
  char buf[64];
  const double mib = static_cast<double>(bytes) / 1048576.0;
  auto res = std::to_chars(buf, buf + sizeof buf, mib, std::chars_format::fixed, 1);
  return std::string(buf, res.ptr);
}

}  // namespace

IoError IoError::from_errno(int code) {
  IoError e;
  e.os_code_ = code;
  return e;
}

IoError IoError::from_error_code(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return from_errno(ec.value());
  }
  return other(ec.message());
}

IoError IoError::other(std::string message) {
  IoError e;
  e.message_ = std::move(message);
  return e;
}

std::string IoError::description() const {
  if (!os_code_) return message_;
  return std::system_category().message(*os_code_) + " (os error " + std::to_string(*os_code_) + ")";
}

std::string fmt_hubble_error(const HubbleError& e) {
  return std::visit(
      Overloaded{
          [](const HubbleError::Network& n) {
            return "Network error contacting ESA/Hubble archive: " + n.description;
          },
          [](const HubbleError::HttpStatus& s) {
            return "ESA/Hubble archive returned HTTP " + std::to_string(s.status);
          },
          [](const HubbleError::NoMatches&) {
            return std::string("No high-resolution Hubble telescope wallpapers matched on this page");
          },
          [](const HubbleError::Oversized& o) {
            return "Skipped oversized image (" + mebibytes_one_decimal(o.bytes) + " MB)";
          },
          [](const HubbleError::IncompleteDownload&) {
            return std::string("Image download ended before all bytes were received");
          },
          [](const HubbleError::Skipped& s) { return "Skipped image: " + s.reason; },
          [](const HubbleError::TempFile& t) { return "Temporary file I/O error: " + t.error.description(); },
      },
      e.value);
}

std::string fmt_cache_error(const CacheError& e) {
  return std::visit(
      Overloaded{
          [](const CacheError::InvalidImage& i) {
            return "Downloaded file was not a valid or complete image: " + i.reason;
          },
          [](const CacheError::ResolutionTooLow& r) {
            return "Image resolution (" + dims(r.width, r.height) + ") is below the 1920" + TIMES_SIGN +
                   "1080 wallpaper threshold";
          },
          [](const CacheError::BadAspect& b) {
            return "Image aspect ratio (" + dims(b.width, b.height) +
                   ") is not suitable for a widescreen desktop";
          },
          [](const CacheError::Io& io) { return "Cache file I/O error: " + io.error.description(); },
      },
      e.value);
}

std::string invalid_image_reason(IoError e) { return e.description(); }

std::string invalid_image_reason(ImageDecodeError e) { return std::move(e.message); }

}  // namespace orbilux
