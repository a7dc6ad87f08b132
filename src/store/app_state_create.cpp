// AppState::create: the program's one state, from the platform's folders, its
// HTTPS client and its wallpaper setter. Kept in its own file because the
// setter comes from the platform layer, outside the portable core.
#include <exception>
#include <future>
#include <system_error>

#include "cache/cache_intake.h"
#include "cache/preview.h"
#include "orbilux/build_config.h"
#include "platform/http_client.h"
#include "platform/task_pool.h"
#include "platform/test_hooks.h"
#include "store/app_state.h"
#include "store/state_file.h"

namespace orbilux {

Result<std::shared_ptr<AppState>, std::string> AppState::create() {
  AppStateParts parts;
  parts.state_path = default_state_path();
  parts.cache_folder = cache_dir();

  HttpClientConfig config;
  config.user_agent = HTTP_USER_AGENT;
  config.connect_timeout = std::chrono::seconds(CONNECT_TIMEOUT_SECS);
  config.total_timeout = std::chrono::seconds(REQUEST_TIMEOUT_SECS);
  config.extra_ca_file = build::kExtraCaFile;
  if (std::string test_ca = test_ca_file(); !test_ca.empty()) config.extra_ca_file = std::move(test_ca);
  config.connect_to = test_connect_to();
  Result<std::shared_ptr<HttpClient>, std::string> client = HttpClient::create(config);
  if (!client.ok()) return err("The HTTPS client could not be built: " + client.error());
  parts.http_client = std::move(client).value();

  parts.max_download_bytes = MAX_DOWNLOAD_BYTES;
  parts.wallpaper_setter = make_platform_wallpaper_setter();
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
