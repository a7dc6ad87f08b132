// A filled-in archive image record, for tests that need one whose particular
// values do not matter: every field set, the addresses made from the id.
#pragma once

#include <string>

#include "hubble/hubble_image.h"

namespace orbilux::testing {

inline HubbleImage sample_image(const std::string& id = "heic2007a") {
  return HubbleImage{id,
                     "Cosmic Reef: NGC 2014 and NGC 2020",
                     "ESA/Hubble & NASA, STScI",
                     "2020",
                     "https://cdn.esahubble.org/archives/images/wallpaper5/" + id + ".jpg",
                     "https://cdn.esahubble.org/archives/images/large/" + id + ".jpg",
                     "https://esahubble.org/images/" + id + "/",
                     2560u,
                     1440u};
}

}  // namespace orbilux::testing
