/*
 * Checks the update host for a newer release and downloads its package. create rejects settings
 * without endpoints, with an unparseable version or without a working HTTPS client, so an Updater
 * always holds all three. check asks the endpoints in order and turns the first usable description
 * into an Update. download streams that update's package into memory under MAX_PACKAGE_BYTES and
 * returns it only once its signature verifies.
 */
#include "updater/updater.h"

#include <algorithm>
#include <utility>

#include "orbilux/build_config.h"
#include "updater/http_status.h"
#include "updater/minisign.h"

namespace orbilux {
namespace {

// Makes room for `more` bytes in `buffer`, which never grows past `cap`. Plain
// doubling copies a buffer of nearly `cap` bytes into one of twice that size
// while holding both, close to twice the cap at the peak. Here a growth that
// would pass half the cap goes straight to the cap: no copy moves more than
// half of it, so the buffer and its copy never hold more than `cap` together.
void make_room(std::string& buffer, std::size_t more, std::size_t cap) {
  const std::size_t needed = buffer.size() + more;
  // A piece that fits the spare capacity returns here without reallocating.
  if (needed <= buffer.capacity()) return;
  std::size_t next = std::max(needed, 2 * buffer.capacity());
  // E.g. with a 1 GiB cap and 400 MiB capacity, doubling would reserve 800 MiB, past the 512 MiB
  // half, so the reserve jumps to 1 GiB; from 100 MiB it simply doubles to 200.
  if (next > cap / 2) next = std::max(needed, cap);
  buffer.reserve(next);
}

}  // namespace

HttpClientConfig updater_client_config() {
  HttpClientConfig c;
  c.user_agent = std::string("orbilux-updater/") + build::VERSION;
  c.connect_timeout = std::chrono::seconds(30);
  c.total_timeout = UPDATE_CHECK_DEADLINE;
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
  // A bad URL or a transport failure ends the check at once; a non-2xx status moves on to the next
  // endpoint.
  for (const std::string& endpoint : settings_.config.endpoints) {
    auto url = build_endpoint_url(endpoint, values);
    if (!url) return err(std::move(url).error());

    auto response = client_->get_body(*url, {"Accept: application/json"});
    if (!response) return err(response.error().description());
    const int status = response->status;
    // A 204 from any endpoint means no update, without asking the rest.
    if (status == 204) return std::optional<Update>();
    if (status < 200 || status > 299) continue;

    auto json = parse_strict(response->body);
    // Malformed JSON fails the whole check, unlike a parsed description with bad contents.
    if (!json)
      return err(HttpError{HttpError::Kind::Decode, *url}.description() + ": " + json.error().message);
    auto desc = read_update_description(*json);
    if (!desc) {
      remembered = std::move(desc).error();
      continue;
    }
    // A later valid description clears an earlier endpoint's error.
    remembered.reset();
    found = std::move(desc).value();
    break;
  }
  // Once the endpoints are used up, the last invalid description's error wins over the generic
  // text; the generic text remains only when no endpoint answered with a 2xx status.
  if (remembered) return err(std::move(*remembered));
  if (!found) return err(std::string("Could not fetch a valid release JSON from the remote"));

  // An equal or older remote version offers nothing: remote 1.2.0 against running 1.2.0 compares
  // to 0.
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
    if (head.content_length && *head.content_length > MAX_PACKAGE_BYTES) {
      too_large = true;
      return HttpFlow::Stop;
    }
    // The announced length is at most the cap here, so reserving it up front is bounded.
    if (head.content_length) package.reserve(static_cast<std::size_t>(*head.content_length));
    return HttpFlow::Continue;
  };
  auto on_piece = [&](std::string_view chunk) {
    // Comparing against the remaining room avoids overflowing the sum; package.size() never
    // exceeds the cap, so the subtraction cannot wrap.
    if (chunk.size() > MAX_PACKAGE_BYTES - package.size()) {
      too_large = true;
      return HttpFlow::Stop;
    }
    if (on_chunk) on_chunk(chunk.size(), total);
    make_room(package, chunk.size(), MAX_PACKAGE_BYTES);
    package.append(chunk);
    return HttpFlow::Continue;
  };
  auto outcome = client_->get_stream(update.download_url, on_head, on_piece,
                                     {"Accept: application/octet-stream"}, settings_.package_deadline);
  if (!outcome) return err(outcome.error().description());
  if (status < 200 || status > 299) {
    std::string text = "`";
    text += download_status_text(status);
    text += '`';
    return err(std::move(text));
  }
  if (too_large) {
    // Shifting by 20 gives MiB: 2^30 >> 20 = 1024.
    return err("The update package is larger than " + std::to_string(MAX_PACKAGE_BYTES >> 20) +
               " MiB and was not downloaded");
  }
  // Called once all bytes are in and before verification, so it does not mean the package was
  // accepted.
  if (on_finish) on_finish();
  if (auto r = verify_update_signature(settings_.config.pubkey, update.signature, package, update.version);
      !r) {
    return err(std::move(r).error());
  }
  return package;
}

}  // namespace orbilux
