#include "updater/updater.h"

#include <utility>

#include "orbilux/build_config.h"
#include "updater/http_status.h"
#include "updater/minisign.h"

namespace orbilux {

HttpClientConfig updater_client_config() {
  HttpClientConfig c;
  c.user_agent = std::string("orbilux-updater/") + build::VERSION;
  c.connect_timeout = std::chrono::seconds(30);
  c.total_timeout = std::chrono::milliseconds(0);  // none
  return c;
}

Updater::Updater(UpdaterSettings settings, SemVer current, std::shared_ptr<HttpClient> client)
    : settings_(std::move(settings)), current_(std::move(current)), client_(std::move(client)) {}

Result<Updater, std::string> Updater::create(UpdaterSettings settings) {
  if (settings.config.endpoints.empty()) return err(std::string("Updater does not have any endpoints set."));
  auto current = parse_semver(settings.current_version);
  if (!current) return err(std::move(current).error());
  auto client = HttpClient::create(settings.client);
  if (!client) return err(std::move(client).error());
  return Updater(std::move(settings), std::move(current).value(), std::move(client).value());
}

Result<std::optional<Update>, std::string> Updater::check() {
  const EndpointValues values{settings_.current_version, settings_.target, settings_.arch,
                              settings_.bundle_type};
  std::optional<UpdateDescription> found;
  std::optional<std::string> remembered;
  for (const std::string& endpoint : settings_.config.endpoints) {
    auto url = build_endpoint_url(endpoint, values);
    if (!url) return err(std::move(url).error());

    std::string body;
    bool too_large = false;
    auto on_head = [](const HttpHead& head) {
      return head.status >= 200 && head.status <= 299 && head.status != 204 ? HttpFlow::Continue
                                                                            : HttpFlow::Stop;
    };
    auto on_chunk = [&](std::string_view chunk) {
      if (body.size() + chunk.size() > MAX_DESCRIPTION_BYTES) {
        too_large = true;
        return HttpFlow::Stop;
      }
      body.append(chunk);
      return HttpFlow::Continue;
    };
    auto outcome = client_->get_stream(*url, on_head, on_chunk, {"Accept: application/json"});
    if (!outcome) return err(outcome.error().description());
    const int status = outcome->head.status;
    if (status == 204) return std::optional<Update>();
    if (status < 200 || status > 299) continue;
    if (too_large) return err(HttpError{HttpError::Kind::Decode, *url}.description());

    auto json = parse_strict(body);
    if (!json)
      return err(HttpError{HttpError::Kind::Decode, *url}.description() + ": " + json.error().message);
    auto desc = read_update_description(*json);
    if (!desc) {
      remembered = std::move(desc).error();
      continue;
    }
    remembered.reset();
    found = std::move(desc).value();
    break;
  }
  if (remembered) return err(std::move(*remembered));
  if (!found) return err(std::string("Could not fetch a valid release JSON from the remote"));

  if (compare_semver(found->version, current_) <= 0) return std::optional<Update>();
  auto package = select_platform_package(*found, platform_fallback_keys(values));
  if (!package) return err(std::move(package).error());
  Update u;
  u.version = found->version.to_string();
  u.notes = std::move(found->notes);
  u.pub_date = std::move(found->pub_date);
  u.download_url = std::move(package->url);
  u.signature = std::move(package->signature);
  return std::optional<Update>(std::move(u));
}

Result<std::string, std::string> Updater::download(const Update& update, const ChunkCallback& on_chunk,
                                                   const std::function<void()>& on_finish) {
  std::string package;
  std::optional<std::uint64_t> total;
  int status = 0;
  bool too_large = false;
  auto on_head = [&](const HttpHead& head) {
    status = head.status;
    if (status < 200 || status > 299) return HttpFlow::Stop;
    total = announced_total(head.fields);
    return HttpFlow::Continue;
  };
  auto on_piece = [&](std::string_view chunk) {
    if (package.size() + chunk.size() > MAX_PACKAGE_BYTES) {
      too_large = true;
      return HttpFlow::Stop;
    }
    if (on_chunk) on_chunk(chunk.size(), total);
    package.append(chunk);
    return HttpFlow::Continue;
  };
  auto outcome =
      client_->get_stream(update.download_url, on_head, on_piece, {"Accept: application/octet-stream"});
  if (!outcome) return err(outcome.error().description());
  if (status < 200 || status > 299) {
    std::string text = "`";
    text += download_status_text(status);
    text += '`';
    return err(std::move(text));
  }
  if (too_large) {
    return err("The update package is larger than " + std::to_string(MAX_PACKAGE_BYTES >> 20) +
               " MiB and was not downloaded");
  }
  if (on_finish) on_finish();
  if (auto r = verify_update_signature(settings_.config.pubkey, update.signature, package, update.version);
      !r) {
    return err(std::move(r).error());
  }
  return package;
}

}  // namespace orbilux
