/*
 * Turns each HubbleError alternative into its user-facing sentence. std::visit over an Overloaded
 * set of one lambda per alternative does the dispatch. Sizes are shown in mebibytes to one
 * decimal, built with std::to_chars so the output does not follow the locale.
 */
#include "hubble/errors.h"

#include <charconv>

#include "util/overloaded.h"

namespace orbilux {
namespace {

// One digit after the point, independent of the process locale (the GUI
// toolkit may switch LC_NUMERIC to a decimal comma).
std::string mebibytes_one_decimal(std::uint64_t bytes) {
  char buf[64];
  // Divides by 2^20, so the "MB" in the message means mebibytes. For example, 11010048 bytes gives
  // 10.5.
  const double mib = static_cast<double>(bytes) / 1048576.0;
  // Fixed notation with precision 1 rounds to one decimal. The largest input, 2^64-1 bytes, prints
  // as 17592186044416.0, which fits the 64-byte buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, mib, std::chars_format::fixed, 1);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string fmt_hubble_error(const HubbleError& e) {
  // Each alternative needs its own lambda, or the call fails to compile. Lambdas without a string
  // operand wrap their literal in std::string so every branch returns the same type.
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

}  // namespace orbilux
