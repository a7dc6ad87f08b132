/*
 * Fetches an image into the cache in two stages, a download to a temporary file in the state's
 * temporary folder and then an import on the state's blocking pool, waited for here. Each failure
 * is turned into a DownloadError. Its local flag marks the causes that lie in this machine's
 * folders. With the flag set, download_with_fallback tries no fallback address and try_candidates
 * stops trying other images.
 */
#include "rotation/image_fetch.h"

#include <exception>
#include <system_error>
#include <variant>

#include "hubble/download.h"
#include "platform/test_hooks.h"
#include "store/app_state.h"

namespace orbilux {

Result<CachedImage, CacheError> import_download_task(std::filesystem::path cache_folder,
                                                     std::filesystem::path temp_file, std::string id) {
  auto result = import_to_cache(cache_folder, temp_file, id);
  std::error_code ignored;
  std::filesystem::remove(temp_file, ignored);
  return result;
}

Result<CachedImage, DownloadError> download_image(AppState& state, const std::string& url,
                                                  std::string_view id) {
  // The client's total time-out, unless a test build shortens it.
  auto temp = download_to_temp_file(*state.http_client, url, state.max_download_bytes,
                                    state.services.temp_folder, test_download_deadline());
  if (!temp) {
    // Only a failure at the temporary file is local; a network error or an HTTP status concerns
    // the address or the archive.
    const bool local = std::holds_alternative<HubbleError::TempFile>(temp.error().value);
    return err(DownloadError{fmt_hubble_error(temp.error()), local});
  }

  auto job = state.services.blocking.submit(
      [folder = state.cache_folder, file = temp.value(), id = std::string(id)]() mutable {
        return import_download_task(std::move(folder), std::move(file), std::move(id));
      });
  try {
    auto imported = job.get();
    if (!imported) {
      // An Io error means the cache folder could not be written, which would fail any image. Other
      // import errors concern this file.
      const bool local = std::holds_alternative<CacheError::Io>(imported.error().value);
      return err(DownloadError{fmt_cache_error(imported.error()), local});
    }
    return std::move(imported).value();
  } catch (...) {
    // The job ended without a result. Its temporary file may remain; try once more.
    std::error_code ignored;
    std::filesystem::remove(temp.value(), ignored);
    // The local flag keeps its default of false, so the rotation goes on with other candidates.
    return err(DownloadError{IoError::other("background task failed").description()});
  }
}

}  // namespace orbilux
