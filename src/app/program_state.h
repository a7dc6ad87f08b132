// The program's one state as start-up builds it from the parts it has made:
// the state file and the cache folder in the platform's folders, the services,
// the HTTPS client and the wallpaper setter it is handed, then the state file
// read.
//
// Threads: main thread, once, before any other thread uses the state.
#pragma once

#include <memory>
#include <string>

#include "store/app_state.h"

namespace orbilux {

class HttpClient;

// Reads the state file (its defaults when it cannot be read); the current
// file's preview is decoded on the services' blocking pool meanwhile, and the
// state's first locked section waits for it. Fails, with the message for the
// user, only when the program has no folder of its own for its files.
Result<std::shared_ptr<AppState>, std::string> load_program_state(
    const Services& services, std::shared_ptr<HttpClient> http_client,
    std::shared_ptr<WallpaperSetter> wallpaper_setter);

}  // namespace orbilux
