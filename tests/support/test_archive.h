// TestArchive: a small HTTPS server on 127.0.0.1 (an ephemeral port) that
// plays the ESA/Hubble archive for tests and benchmarks: it serves the
// listing pages, details pages and image files the test puts in, and faults
// on request. It has its own CA (see test_pki.h); the client trusts it through
// HttpClientConfig::extra_ca_file and reaches it through connect_to, so the
// program's real addresses and certificate checks are used unchanged.
// Test code only; every method may be called from any thread.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "test_pki.h"

namespace orbilux::testing {

struct ArchiveResponse {
  int status = 200;
  std::string body;
  // Bytes generated after `body` as they are sent (a large body without
  // holding it): a repeating pattern.
  std::uint64_t filler_bytes = 0;
  // Announce a Content-Length: by default the full size; `announced_length`
  // overrides it. Without one the body ends when the connection closes.
  bool send_length = true;
  std::optional<std::uint64_t> announced_length;
  // Send the body in chunked transfer coding (no Content-Length); with a
  // filler of UINT64_MAX bytes it never ends.
  bool chunked = false;
  // Send the body at this many bytes a second (in tenths, ten times a
  // second); 0: as fast as the connection takes it.
  std::uint32_t bytes_per_second = 0;
  // Stop after this many body bytes, ending the connection as `cut` says.
  std::optional<std::uint64_t> cut_after;
  enum class Cut { Close, Reset, Stall } cut = Cut::Close;
  // Wait this long after the request before answering (with Cut::Stall or
  // Cut::Reset: after the cut instead) — past the client's time-outs when a
  // test wants that.
  std::chrono::milliseconds stall{0};
  // Reset the connection right after reading the request.
  bool reset_before_head = false;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as it stands in place of the status line and header fields the
  // other settings make (a malformed answer); the body follows as usual.
  std::optional<std::string> raw_head;

  static ArchiveResponse ok(std::string body, std::string content_type = "text/html; charset=utf-8");
  static ArchiveResponse with_status(int status, std::string body = {});
};

class TestArchive {
 public:
  // Starts serving; `folder` receives the CA file. The certificate covers the
  // archive's two hosts and `extra_hosts` (an update host, say).
  explicit TestArchive(const std::filesystem::path& folder, const std::vector<std::string>& extra_hosts = {});
  ~TestArchive();
  TestArchive(const TestArchive&) = delete;
  TestArchive& operator=(const TestArchive&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& ca_file() const { return pki_.ca_file; }

  // A client configuration that trusts the test CA and connects the
  // archive's two hosts (the build's settings) to this server.
  HttpClientConfig client_config(std::chrono::milliseconds connect_timeout = std::chrono::seconds(5),
                                 std::chrono::milliseconds total_timeout = std::chrono::seconds(20)) const;

  // Serves `response` for `path` (any host). Unknown paths answer 404.
  void set(const std::string& path, ArchiveResponse response);
  // Serves the responses in turn for successive requests of `path`; the last
  // one stays.
  void set_sequence(const std::string& path, std::vector<ArchiveResponse> responses);
  void clear();

  // The paths requested so far, in order, and how many requests there were.
  std::vector<std::string> requests() const;
  std::size_t request_count(const std::string& path) const;
  // The request heads received so far (request line and header lines), in order.
  std::vector<std::string> request_heads() const;
  void clear_requests();
  // Connections accepted so far (to see connection reuse).
  std::size_t connection_count() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve_connection(int fd);
  std::optional<ArchiveResponse> next_response(const std::string& path);

  TestPki pki_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<ArchiveResponse>> routes_;
  std::vector<std::string> requests_;
  std::vector<std::string> request_heads_;
  std::vector<std::thread> workers_;
};

}  // namespace orbilux::testing
