// HttpClient: the one HTTPS client for every request to the archive (listing
// pages, details pages, image files). libcurl with one shared handle set, so
// connections, DNS answers and TLS sessions are reused across requests.
// Thread-safe: any number of threads may run requests on one client at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace orbilux {

struct HttpClientConfig {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{60000};  // 0: none
  // A transfer that moves fewer than `stall_min_bytes_per_second` bytes a
  // second for `stall_timeout`, the wait for the answer included, fails: a
  // host that accepts and then goes silent holds neither the request nor its
  // thread for long. 100 B/s is far below the slowest line in use (dial-up
  // and GPRS move 5 KB/s and more: a 30 MiB package in under two hours), so
  // only a stalled or trickling transfer trips it; 30 s rides out a mobile
  // line's pauses, and with libcurl's ~5 s speed window a stall ends within
  // about 35 s. A stall_timeout of 0 s: no limit.
  std::uint32_t stall_min_bytes_per_second = 100;
  std::chrono::seconds stall_timeout{30};
  // A PEM file of CA certificates trusted in addition to the system's store
  // (a test archive's CA). Empty: the system's store alone.
  std::string extra_ca_file;
  // Test-only: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries that send the
  // connections for HOST:PORT elsewhere (a local archive) while the address,
  // the Host header and the certificate check still use HOST.
  std::vector<std::string> connect_to;
};

// Why a request failed. Classified as the user sees it: before the response
// head was complete, or while the body was read.
struct HttpError {
  enum class Kind {
    Send,      // "error sending request": connection, TLS, time-out or a malformed
               // answer before the head was complete
    Redirect,  // "error following redirect": a loop, or a target that is not https
    Body,      // "request or response body error": the body failed or stalled
    Decode,    // "error decoding response body"
    Builder,   // "builder error": an address that cannot be used (before any request)
  };
  Kind kind;
  std::string url;  // the failed request's address; empty when unknown

  // "error sending request for url (https://…)" and so on.
  std::string description() const;
};

// The final response's head (after any redirects).
struct HttpHead {
  std::uint16_t status = 0;
  std::optional<std::uint64_t> content_length;  // the announced Content-Length
  // The final response's header fields as received (names as sent, values
  // without surrounding blanks), for callers with their own reading rules.
  std::vector<std::pair<std::string, std::string>> fields;
};

enum class HttpFlow { Continue, Stop };

// The most a whole body read into memory may hold (a page, an update
// description). An archive page is a few hundred KB at most and an update
// description a few KB: 16 MiB is far above any of them, while an endless or
// hostile answer costs at most this much memory.
inline constexpr std::size_t MAX_TEXT_BODY_BYTES = 16u << 20;

// A response read whole: the body only for a status of 200 to 299.
struct HttpBodyResponse {
  std::uint16_t status = 0;
  std::string body;
};

// A response read as text: the body only for a status of 200 to 299.
struct HttpTextResponse {
  std::uint16_t status = 0;
  std::string text;  // valid UTF-8; invalid sequences became U+FFFD
};

class HttpClient {
 public:
  // Fails with a description when libcurl cannot be set up or the extra CA
  // file cannot be read. The system's trusted certificates are loaded at the
  // first TLS connection (once, for every thread); when they cannot be, that
  // connection fails as a send error.
  static Result<std::shared_ptr<HttpClient>, std::string> create(const HttpClientConfig& config);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  using HeadHandler = std::function<HttpFlow(const HttpHead&)>;
  using ChunkHandler = std::function<HttpFlow(std::string_view chunk)>;

  // What became of a streamed GET that did not fail in the client.
  struct StreamOutcome {
    HttpHead head;
    bool stopped = false;  // a handler returned Stop; the rest was not read
  };

  // A GET whose body is delivered chunk by chunk: on_head once, when the final
  // response head is complete, then on_chunk for each piece of the body as it
  // arrives; the next piece is read only after on_chunk returns. Either handler
  // may return Stop to drop the rest of the response (the connection is closed).
  // The address may be http or https, but a redirect is followed only to https:
  // an answer that points anywhere else fails as a redirect error.
  // Runs on the calling thread and blocks it until the transfer ends.
  // `request_headers` are extra "Name: value" lines sent with the request.
  // `deadline` is the time the whole request may take (a transfer past it
  // fails like a stalled one); nullopt: the configuration's total_timeout.
  Result<StreamOutcome, HttpError> get_stream(
      const std::string& url, const HeadHandler& on_head, const ChunkHandler& on_chunk,
      const std::vector<std::string>& request_headers = {},
      std::optional<std::chrono::milliseconds> deadline = std::nullopt);

  // A GET of a whole body into memory, within the configuration's
  // total_timeout. A status outside 200 to 299 is returned without reading
  // the body; a body (or announced length) above MAX_TEXT_BODY_BYTES fails as
  // a body error.
  Result<HttpBodyResponse, HttpError> get_body(const std::string& url,
                                               const std::vector<std::string>& request_headers = {});

  // get_body, the body taken as UTF-8 text.
  Result<HttpTextResponse, HttpError> get_text(const std::string& url);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbilux
