// The details page check: decides from an image's details page whether the candidate
// may be used (one Hubble observation, credited to no other observatory), takes the
// page's credit and settles the image and fallback addresses. Pure function, any
// thread, no lock; the fixed patterns are compiled once per process and shared.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "hubble/archive_hosts.h"
#include "hubble/hubble_image.h"
#include "util/result.h"

namespace orbilux {

// Observatories and surveys whose credit rules an image out, in the order they are tested.
inline constexpr std::string_view NON_HUBBLE_TERMS[] = {
    "cfht",
    "canada-france-hawaii",
    "noao",
    "kpno",
    "kitt peak",
    "ctio",
    "cerro tololo",
    "subaru",
    "keck",
    "vlt",
    "very large telescope",
    "alma",
    "eso 2.2-m",
    "mpg/eso",
    "chandra",
    "spitzer",
    "herschel",
    "webb",
    "jwst",
    "digitized sky survey",
    "dss",
    "sdss",
    "sloan digital sky survey",
    "galex",
    "sofia",
    "gemini observatory",
    "ground-based",
};

// The size folders the check knows, and the order in which fallbacks are picked.
inline constexpr std::string_view FALLBACK_FOLDER_ORDER[] = {"wallpaper_uhd", "wallpaper_qhd", "wallpaper5",
                                                             "wallpaper4"};

// The settled copy of `candidate`, or the reason for rejecting it ("not a single Hubble
// observation", "contains non-Hubble observatory data (<term>)"). Any bytes are accepted
// as the page (invalid UTF-8 is read as if repaired with U+FFFD).
Result<HubbleImage, std::string> check_details_page(std::string_view html, const HubbleImage& candidate,
                                                    const ArchiveHosts& hosts = {});

}  // namespace orbilux
