// The two hosts of the archive: its web site (listing and details pages) and its image
// host (image files). Build settings by default; tests point them at a local archive.
// Plain value type, any thread.
#pragma once

#include <string>

#include "orbilux/build_config.h"

namespace orbilux {

struct ArchiveHosts {
  std::string site = build::ARCHIVE_SITE_HOST;
  std::string image = build::ARCHIVE_IMAGE_HOST;
};

}  // namespace orbilux
