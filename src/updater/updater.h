// The update facility: asks the update host whether a newer version exists
// and downloads its package, verified against the configured minisign key.
// An Updater is used by one task at a time (each command builds its own);
// its HTTPS client runs on the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/updater_config.h"
#include "platform/http_client.h"
#include "updater/target_arch.h"
#include "updater/update_description.h"
#include "util/result.h"
#include "util/semver.h"

namespace orbilux {

// Limits on what the host may send, so a broken or hostile answer can exhaust
// neither memory nor time; the description is read within the client's
// MAX_TEXT_BODY_BYTES. The deadlines let a real answer finish even on a slow
// line of ~100 KB/s: a description (a few KB) well within an archive page's
// 60 s, a package as large as the cap within three hours. A silent host is
// ended much sooner by the client's stall limit.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 1ull << 30;
inline constexpr std::chrono::milliseconds UPDATE_CHECK_DEADLINE = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds PACKAGE_DOWNLOAD_DEADLINE = std::chrono::hours(3);

struct UpdaterSettings {
  UpdaterConfig config;
  std::string current_version;
#ifdef _WIN32
  std::string target = "windows";
#else
  std::string target = "linux";
#endif
  std::string arch = std::string(TARGET_ARCH);
  std::string bundle_type = "unknown";
  HttpClientConfig client;  // user agent and time-outs as the facility sets them
  std::chrono::milliseconds package_deadline = PACKAGE_DOWNLOAD_DEADLINE;
};

// The facility's own client settings: its product token as User-Agent, and
// UPDATE_CHECK_DEADLINE for each request that does not set its own.
HttpClientConfig updater_client_config();

// An offered update.
struct Update {
  std::string version;  // without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
};

class Updater {
 public:
  // Fails with "Updater does not have any endpoints set." without endpoints,
  // or with the HTTPS client's or version parser's text.
  static Result<Updater, std::string> create(UpdaterSettings settings);

  // No update (nullopt) or the offered one; fails with the text the user sees.
  Result<std::optional<Update>, std::string> check();

  // Called for each piece of the package as it arrives: its length and the
  // announced total (the same on every call).
  using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

  // Downloads the package and verifies its signature; the bytes only when
  // the signature holds.
  Result<std::string, std::string> download(const Update& update, const ChunkCallback& on_chunk,
                                            const std::function<void()>& on_finish);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Updater(UpdaterSettings settings, SemVer current, std::shared_ptr<HttpClient> client);

  UpdaterSettings settings_;
  SemVer current_;
  std::shared_ptr<HttpClient> client_;
};

}  // namespace orbilux
