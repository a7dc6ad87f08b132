#include "app/program_state.h"

#include <exception>
#include <future>
#include <system_error>

#include "cache/cache_intake.h"
#include "cache/preview.h"
#include "platform/task_pool.h"
#include "store/state_file.h"

namespace orbilux {

std::shared_ptr<AppState> load_program_state(std::shared_ptr<HttpClient> http_client,
                                             std::shared_ptr<WallpaperSetter> wallpaper_setter) {
  AppStateParts parts;
  parts.state_path = default_state_path();
  parts.cache_folder = cache_dir();
  parts.http_client = std::move(http_client);
  parts.max_download_bytes = MAX_DOWNLOAD_BYTES;
  parts.wallpaper_setter = std::move(wallpaper_setter);
  // The current file's preview is decoded on the blocking pool while the
  // window and its web view start; the first locked section waits for it.
  std::future<std::optional<std::string>> preview;
  std::shared_ptr<AppState> state =
      load_state(std::move(parts), [&preview](const std::filesystem::path& file) {
        auto decode = [file]() -> std::optional<std::string> {
          try {
            return preview_for_file(file);
          } catch (const std::exception&) {
            return std::nullopt;  // no preview, as for a file that cannot be read
          }
        };
        try {
          preview = blocking_pool().submit(decode);
          return std::optional<std::string>();
        } catch (const std::system_error&) {
          return decode();  // no thread for it: here, then
        }
      });
  if (preview.valid()) state->set_startup_preview(std::move(preview));
  return state;
}

}  // namespace orbilux
