#include "app/program_state.h"

#include <exception>
#include <future>
#include <system_error>

#include "cache/cache_intake.h"
#include "cache/preview.h"
#include "store/state_file.h"

namespace orbilux {
namespace {

std::string no_folder_message(const std::string& reason) {
  return "Orbilux has no folder of its own for its settings and pictures: no home folder is known "
         "(HOME is not set and the user has none in the password database), and " +
         reason + ". Set HOME to a folder of your own.";
}

}  // namespace

Result<std::shared_ptr<AppState>, std::string> load_program_state(
    const Services& services, std::shared_ptr<HttpClient> http_client,
    std::shared_ptr<WallpaperSetter> wallpaper_setter) {
  AppStateParts parts;
  // Both fail only without a home: in a folder that others could have made,
  // they could read the state and plant links where the cache is pruned.
  auto state_path = default_state_path();
  if (!state_path) return err(no_folder_message(state_path.error()));
  auto cache_folder = cache_dir();
  if (!cache_folder) return err(no_folder_message(cache_folder.error()));
  parts.state_path = std::move(state_path).value();
  parts.cache_folder = std::move(cache_folder).value();
  parts.http_client = std::move(http_client);
  parts.max_download_bytes = MAX_DOWNLOAD_BYTES;
  parts.wallpaper_setter = std::move(wallpaper_setter);
  // The current file's preview is decoded on the blocking pool while the
  // window and its web view start; the first locked section waits for it.
  std::future<std::optional<std::string>> preview;
  std::shared_ptr<AppState> state =
      load_state(services, std::move(parts), [&](const std::filesystem::path& file) {
        auto decode = [file]() -> std::optional<std::string> {
          try {
            return preview_for_file(file);
          } catch (const std::exception&) {
            return std::nullopt;  // no preview, as for a file that cannot be read
          }
        };
        try {
          preview = services.blocking.submit(decode);
          return std::optional<std::string>();
        } catch (const std::system_error&) {
          return decode();  // no thread for it: here, then
        }
      });
  if (preview.valid()) state->set_startup_preview(std::move(preview));
  return state;
}

}  // namespace orbilux
