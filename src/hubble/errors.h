// The acquisition errors of the archive and the download (HubbleError) and
// their display texts, which are what the user sees.
// Plain value types: build, format and move them on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/io_error.h"

namespace orbilux {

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

std::string fmt_hubble_error(const HubbleError& e);

}  // namespace orbilux
