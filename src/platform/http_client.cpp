#include "platform/http_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <strings.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include "platform/curl_handles.h"
#include "util/file_read.h"
#include "util/openssl_handles.h"
#include "util/utf8.h"

namespace orbilux {
namespace {

// The certificates of the extra CA file, read when the client is built so
// that a missing or empty file is reported then, not at the first request.
Result<std::vector<X509Ptr>, std::string> read_extra_certificates(const std::string& extra_ca_file) {
  std::vector<X509Ptr> certs;
  if (extra_ca_file.empty()) return certs;
  // Certificates are text: the cap of any text the client takes in.
  auto pem = read_regular_file(extra_ca_file, MAX_TEXT_BODY_BYTES);
  if (!pem) return err("cannot read the CA file " + extra_ca_file + ": " + pem.error().description());
  static_assert(MAX_TEXT_BODY_BYTES <= INT_MAX, "a memory BIO's length is an int");
  const BioPtr in(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  if (in == nullptr) return err("cannot read the CA file " + extra_ca_file + ": out of memory");
  while (X509Ptr x{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)}) certs.push_back(std::move(x));
  ERR_clear_error();  // the read that ends the loop leaves a "no start line" error
  if (certs.empty()) return err("no certificate in the CA file " + extra_ca_file);
  return certs;
}

// The trusted store for every connection: the system's CA bundle (where
// libcurl would look) plus the extra certificates. Loading the system's bundle
// costs ~20 ms and ~0.8 MB, too much to pay for every new connection, or at
// start-up before the window shows (or at all, when nothing is ever fetched):
// it is built once, at the first TLS connection. Null when the system's store
// cannot be loaded.
X509StorePtr build_trust_store(const std::vector<X509Ptr>& extra_certs) {
  X509StorePtr store(X509_STORE_new());
  if (store == nullptr) return nullptr;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  bool loaded = false;
  if (info->cainfo != nullptr && X509_STORE_load_file(store.get(), info->cainfo) == 1) loaded = true;
  if (info->capath != nullptr && X509_STORE_load_path(store.get(), info->capath) == 1) loaded = true;
  if (!loaded && X509_STORE_set_default_paths(store.get()) != 1) {
    store.reset();
    ERR_clear_error();
    return nullptr;
  }
  for (const X509Ptr& x : extra_certs) X509_STORE_add_cert(store.get(), x.get());
  ERR_clear_error();
  return store;
}

// The scheme of `url` in lower case, or nullopt when `base` (if given) and
// `url` do not make an address libcurl could request. Relative references are
// resolved against `base` the way libcurl resolves a Location.
std::optional<std::string> url_scheme(const char* base, const std::string& url) {
  CurlUrlPtr h(curl_url());
  if (h == nullptr) return std::nullopt;
  std::optional<std::string> scheme;
  // A Location is read as libcurl reads one it follows; a requested address
  // strictly (no guessed scheme, no blanks).
  const unsigned flags =
      CURLU_NON_SUPPORT_SCHEME | (base != nullptr ? CURLU_URLENCODE | CURLU_ALLOW_SPACE : 0u);
  char* part = nullptr;
  const bool got = (base == nullptr || curl_url_set(h.get(), CURLUPART_URL, base, flags) == CURLUE_OK) &&
                   curl_url_set(h.get(), CURLUPART_URL, url.c_str(), flags) == CURLUE_OK &&
                   curl_url_get(h.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK;
  const CurlTextPtr owned_part(part);  // also owed when a step failed after setting it
  if (got && part != nullptr) {
    scheme = part;
    for (char& c : *scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

// libcurl's set-up, once per process, by the first client made (start-up,
// before the program's worker threads). Empty, or why libcurl cannot be used:
// each connection's TLS context is set up with OpenSSL's own calls, so the
// library must do TLS with OpenSSL.
const std::string& curl_setup_error() {
  static const std::string error = []() -> std::string {
    if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return std::string("libcurl could not be initialised: ") + curl_easy_strerror(rc);
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info->ssl_version == nullptr || std::strncmp(info->ssl_version, "OpenSSL", 7) != 0) {
      return "libcurl is not built with OpenSSL";
    }
    return {};
  }();
  return error;
}

}  // namespace

std::string HttpError::description() const {
  std::string text;
  switch (kind) {
    case Kind::Send:
      text = "error sending request";
      break;
    case Kind::Redirect:
      text = "error following redirect";
      break;
    case Kind::Body:
      text = "request or response body error";
      break;
    case Kind::Decode:
      text = "error decoding response body";
      break;
    case Kind::Builder:
      text = "builder error";
      break;
  }
  if (!url.empty()) text += " for url (" + url + ")";
  return text;
}

struct HttpClient::Impl {
  // One lock for each kind of shared data libcurl asks to lock; declared before
  // `share`, which uses them until it is cleaned up.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  HttpClientConfig config;
  std::vector<X509Ptr> extra_certs;
  std::once_flag trust_once;
  X509StorePtr trust;  // shared by every connection (reference counted); set once
  CurlSlistPtr connect_to;
  CurlSharePtr share;  // declared last: cleaned up first

  bool make_shared_handles() {
    for (const auto& entry : config.connect_to) {
      if (!curl_slist_push(connect_to, entry.c_str())) return false;
    }
    share.reset(curl_share_init());
    if (share == nullptr) return false;
    CURLSHcode rc = CURLSHE_OK;
    auto set = [&](CURLSHoption opt, auto value) {
      if (rc == CURLSHE_OK) rc = curl_share_setopt(share.get(), opt, value);
    };
    set(CURLSHOPT_LOCKFUNC, &Impl::lock_cb);
    set(CURLSHOPT_UNLOCKFUNC, &Impl::unlock_cb);
    set(CURLSHOPT_USERDATA, static_cast<void*>(this));
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return rc == CURLSHE_OK;
  }

  // Any request thread; the first one builds the store, the others wait for it.
  X509_STORE* trust_store() {
    std::call_once(trust_once, [this] { trust = build_trust_store(extra_certs); });
    return trust.get();
  }

  static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock_cb(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  // Every connection verifies against the one prepared store.
  static CURLcode ssl_ctx_cb(CURL*, void* ssl_ctx, void* user) {
    X509_STORE* store = static_cast<Impl*>(user)->trust_store();
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
    return CURLE_OK;
  }
};

// Per-request state shared with libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;
  HttpHead head;
  bool head_seen = false;         // the final response's head is complete
  bool location_seen = false;     // the current response carries a Location
  std::string location;           // its (first) value
  bool redirect_refused = false;  // a redirect pointed somewhere other than https
  std::string redirected_from;    // the address of the last response that redirected
  bool stopped = false;           // a handler asked to stop
  std::exception_ptr failure;     // a handler threw; rethrown after the transfer

  // Runs a handler; false when it asked to stop or threw (curl then aborts the transfer).
  template <class Handler>
  bool deliver(Handler&& handler) {
    try {
      if (handler() == HttpFlow::Stop) {
        stopped = true;
        return false;
      }
      return true;
    } catch (...) {
      failure = std::current_exception();
      stopped = true;
      return false;
    }
  }

  static size_t header_cb(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      t->location_seen = false;  // a new response (after a redirect or an interim 1xx)
      t->head.fields.clear();
      return n;
    }
    if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && blank(value.front())) value.remove_prefix(1);
      while (!value.empty() && blank(value.back())) value.remove_suffix(1);
      t->head.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
      // libcurl follows the first Location of a response.
      if (!t->location_seen) t->location = t->head.fields.back().second;
      t->location_seen = true;
      return n;
    }
    if (line != "\r\n" && line != "\n") return n;

    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return n;  // an interim response: not the answer
    if (status >= 300 && status < 400 && t->location_seen) return t->check_redirect() ? n : 0;
    t->head_seen = true;
    t->head.status = static_cast<std::uint16_t>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) t->head.content_length = static_cast<std::uint64_t>(length);
    if (t->on_head != nullptr && !t->deliver([&] { return (*t->on_head)(t->head); })) return 0;
    return n;
  }

  // A redirect libcurl is about to follow: only to https, so an https address
  // never turns into plain text on the wire. False (the transfer is ended)
  // for any other target, or one that is no address at all.
  bool check_redirect() {
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    redirected_from = current != nullptr ? current : "";
    if (url_scheme(current, location) == std::optional<std::string>("https")) return true;
    redirect_refused = true;
    return false;
  }

  static size_t write_cb(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->head_seen) return n;  // the body of a response that is not the answer
    if (t->on_chunk == nullptr || n == 0) return n;
    return t->deliver([&] { return (*t->on_chunk)(std::string_view(data, n)); }) ? n : 0;
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>, std::string> HttpClient::create(const HttpClientConfig& config) {
  auto impl = std::make_unique<Impl>();
  impl->config = config;
  auto extra = read_extra_certificates(config.extra_ca_file);
  if (!extra) return err(std::move(extra).error());
  impl->extra_certs = std::move(extra).value();
  if (const std::string& why = curl_setup_error(); !why.empty()) return err(why);
  if (!impl->make_shared_handles()) return err(std::string("libcurl's shared handles could not be made"));
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

Result<HttpClient::StreamOutcome, HttpError> HttpClient::get_stream(
    const std::string& url, const HeadHandler& on_head, const ChunkHandler& on_chunk,
    const std::vector<std::string>& request_headers, std::optional<std::chrono::milliseconds> deadline) {
  // Only an address that cannot be requested at all is a builder error; what
  // libcurl reports later with the same codes (a reply that is no HTTP, say)
  // is a fault of the answer.
  if (auto scheme = url_scheme(nullptr, url); scheme != "https" && scheme != "http") {
    return err(HttpError{HttpError::Kind::Builder, url});
  }
  // The header list outlives the easy handle that points at it.
  CurlSlistPtr headers;
  for (const auto& line : request_headers) {
    if (!curl_slist_push(headers, line.c_str())) return err(HttpError{HttpError::Kind::Builder, url});
  }
  const CurlEasyPtr easy_handle(curl_easy_init());
  if (easy_handle == nullptr) return err(HttpError{HttpError::Kind::Builder, url});
  CURL* easy = easy_handle.get();

  Transfer t;
  t.easy = easy;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  const HttpClientConfig& c = impl_->config;

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, opt, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_SHARE, impl_->share.get());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");  // check_redirect refuses the rest first
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, c.user_agent.c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.value_or(c.total_timeout).count()));
  if (c.stall_timeout.count() > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(c.stall_min_bytes_per_second));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(c.stall_timeout.count()));
  }
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // The trusted store is set by ssl_ctx_cb; libcurl need not load its own.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &Impl::ssl_ctx_cb);
  set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(impl_.get()));
  if (impl_->connect_to != nullptr) set(CURLOPT_CONNECT_TO, impl_->connect_to.get());
  if (headers != nullptr) set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_HEADERFUNCTION, &Transfer::header_cb);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_WRITEFUNCTION, &Transfer::write_cb);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  if (rc != CURLE_OK) return err(HttpError{HttpError::Kind::Builder, url});

  rc = curl_easy_perform(easy);
  if (t.failure) std::rethrow_exception(t.failure);

  // The address of the request that failed: after a redirect, the last one.
  std::string failed_url = url;
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    failed_url = effective;
  }
  if (t.redirect_refused) return err(HttpError{HttpError::Kind::Redirect, t.redirected_from});
  if (t.stopped) return StreamOutcome{t.head, true};
  if (rc == CURLE_OK) {
    if (!t.head_seen) return err(HttpError{HttpError::Kind::Redirect, failed_url});
    return StreamOutcome{t.head, false};
  }
  switch (rc) {
    case CURLE_TOO_MANY_REDIRECTS:
      return err(
          HttpError{HttpError::Kind::Redirect, t.redirected_from.empty() ? failed_url : t.redirected_from});
    case CURLE_BAD_CONTENT_ENCODING:
      return err(HttpError{HttpError::Kind::Decode, failed_url});
    default:
      // Connection, TLS, time-outs, stalls, and answers libcurl cannot read
      // (a status line that is no HTTP, a broken header or chunk): before the
      // head, the request went unanswered; after it, the body failed.
      return err(HttpError{t.head_seen ? HttpError::Kind::Body : HttpError::Kind::Send, failed_url});
  }
}

Result<HttpBodyResponse, HttpError> HttpClient::get_body(const std::string& url,
                                                         const std::vector<std::string>& request_headers) {
  HttpBodyResponse response;
  bool too_large = false;
  auto on_head = [&](const HttpHead& head) {
    response.status = head.status;
    if (head.status < 200 || head.status > 299) return HttpFlow::Stop;
    if (head.content_length && *head.content_length > MAX_TEXT_BODY_BYTES) {
      too_large = true;
      return HttpFlow::Stop;
    }
    return HttpFlow::Continue;
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (chunk.size() > MAX_TEXT_BODY_BYTES - response.body.size()) {
      too_large = true;
      return HttpFlow::Stop;
    }
    response.body.append(chunk);
    return HttpFlow::Continue;
  };
  auto outcome = get_stream(url, on_head, on_chunk, request_headers);
  if (!outcome) return err(std::move(outcome).error());
  if (too_large) return err(HttpError{HttpError::Kind::Body, url});
  return response;
}

Result<HttpTextResponse, HttpError> HttpClient::get_text(const std::string& url) {
  auto response = get_body(url);
  if (!response) return err(std::move(response).error());
  return HttpTextResponse{response->status, to_valid_utf8(response->body)};
}

}  // namespace orbilux
