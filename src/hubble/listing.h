// Reading one of the archive's wallpaper listing pages into ranked candidate images.
// Pure functions, any thread; they hold no lock (call them after releasing the state
// lock). The fixed patterns are compiled once per process and shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hubble/archive_hosts.h"
#include "hubble/hubble_image.h"

namespace orbilux {

inline constexpr std::size_t MAX_IMAGE_ID_BYTES = 48;
inline constexpr std::uint32_t MIN_CANDIDATE_WIDTH = 2000;
inline constexpr std::uint32_t MIN_CANDIDATE_HEIGHT = 1200;
inline constexpr double MIN_CANDIDATE_ASPECT = 1.15;
inline constexpr double MAX_CANDIDATE_ASPECT = 2.6;
inline constexpr std::uint32_t PUBLICATION_WIDTH_THRESHOLD = 10000;
inline constexpr double PUBLICATION_LONG_SIDE = 4000.0;
inline constexpr std::string_view DEFAULT_CREDIT = "ESA/Hubble & NASA";

// Lower-case terms; a title holding one anywhere (also inside a word) is not a photograph.
inline constexpr std::string_view EXCLUDED_TITLE_TERMS[] = {
    "artist",  "illustration", "impression", "diagram", "infographic", "comparison",
    "collage", "annotated",    "labeled",    "compass", "poster",      "webb",
    "jwst",    "eso 2.2-m",    "spitzer",    "chandra", "herschel",    "ground-based",
};

// The accepted entries of the page's `var images = [...]` array, best first for the
// target aspect ratio (width / height). Malformed, repeated, excluded, small or
// oddly shaped entries are dropped silently; never fails. Any bytes are accepted
// (invalid UTF-8 is read as if repaired with U+FFFD).
std::vector<HubbleImage> parse_listing_page(std::string_view html, double target_ratio,
                                            const ArchiveHosts& hosts = {});

// Pixels of the largest region of aspect ratio r that fits in the recorded size;
// 0 without a size.
std::uint64_t coverage_key(const HubbleImage& image, double r);

// The ranking order: a before b when a's coverage_key is larger.
bool compare_candidates(const HubbleImage& a, const HubbleImage& b, double r);

}  // namespace orbilux
