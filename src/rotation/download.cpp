/*
 * Fetches an image into the cache in two stages. First it downloads to a temporary file in the
 * system temporary folder. Then the import runs on the blocking pool while the caller waits for
 * it. Errors come back as display text. The temporary file is deleted by the job whatever the
 * import gave; if the job ends without a result, download_image deletes it itself.
 */
#include "rotation/download.h"

#include <exception>
#include <system_error>

#include "hubble/download.h"
#include "platform/folders.h"
#include "platform/task_pool.h"
#include "platform/test_hooks.h"
#include "store/app_state.h"

namespace orbilux {

Result<CachedImage, CacheError> import_download_task(std::filesystem::path cache_folder,
                                                     std::filesystem::path temp_file, std::string id) {
  // The temporary file is deleted after the import whether it succeeded or failed, so no result
  // leaves it behind.
  auto result = import_to_cache(cache_folder, temp_file, id);
  std::error_code ignored;
  std::filesystem::remove(temp_file, ignored);
  return result;
}

Result<CachedImage, std::string> download_image(AppState& state, const std::string& url,
                                                std::string_view id) {
  std::chrono::milliseconds deadline = IMAGE_DOWNLOAD_DEADLINE;
  if (auto shortened = test_download_deadline()) deadline = *shortened;
  auto temp = download_to_temp_file(*state.http_client, url, state.max_download_bytes, temp_dir(), deadline);
  if (!temp) return err(fmt_hubble_error(temp.error()));

  // The lambda holds its own copies of the folder, the file and the id. It is mutable so those
  // copies can be moved into the import on its one call.
  auto job = blocking_pool().submit(
      [folder = state.cache_folder, file = temp.value(), id = std::string(id)]() mutable {
        return import_download_task(std::move(folder), std::move(file), std::move(id));
      });
  try {
    // get blocks this thread until the import ends. An exception instead of a result lands in the
    // catch below.
    auto imported = job.get();
    if (!imported) return err(fmt_cache_error(imported.error()));
    return std::move(imported).value();
  } catch (...) {
    // The job ended without a result. Its temporary file may remain; try once more.
    std::error_code ignored;
    std::filesystem::remove(temp.value(), ignored);
    return err(IoError::other("background task failed").description());
  }
}

}  // namespace orbilux
