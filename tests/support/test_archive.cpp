/*
 * Runs a loopback TLS HTTP/1.1 server that stands in for the archive hosts in tests. The
 * constructor makes a test PKI for those hosts, binds an ephemeral port and starts an acceptor
 * thread, which gives each connection its own worker running serve_connection. Tests script
 * replies per request path with set or set_sequence. next_response hands these out and records
 * every path and head under mu_. client_config routes a client's port-443 connections for both
 * hosts here and trusts the test CA. The destructor raises stopping_, which the poll, pause and
 * send loops check, then joins every thread.
 */
#include "test_archive.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orbilux/build_config.h"

namespace orbilux::testing {
namespace {

// Prints the failing step with errno's text and aborts, since setup errors leave no usable server.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test archive: %s failed: %s\n", what, std::strerror(errno));
  std::abort();
}

// Any other code, such as 418, still gets a well-formed status line with the word Status as its
// phrase.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// Every other field keeps its default; only the body and content type are replaced.
ArchiveResponse ArchiveResponse::ok(std::string body, std::string content_type) {
  ArchiveResponse r;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

ArchiveResponse ArchiveResponse::with_status(int status, std::string body) {
  ArchiveResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

namespace {
// Both archive hosts always come first, so the certificate covers them whatever extras a test
// adds.
std::vector<std::string> certificate_hosts(const std::vector<std::string>& extra) {
  std::vector<std::string> hosts{build::ARCHIVE_SITE_HOST, build::ARCHIVE_IMAGE_HOST};
  hosts.insert(hosts.end(), extra.begin(), extra.end());
  return hosts;
}
}  // namespace

// pki_ is built in the initializer list because the SSL_CTX below needs its certificate and key.
TestArchive::TestArchive(const std::filesystem::path& folder, const std::vector<std::string>& extra_hosts)
    : pki_(make_test_pki(certificate_hosts(extra_hosts), folder)) {
  // A client that drops a connection must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr || SSL_CTX_use_certificate(ctx_, pki_.server_cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx_, pki_.server_key.get()) != 1) {
    ERR_print_errors_fp(stderr);
    fail("SSL_CTX setup");
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, read back by getsockname, so parallel tests do not
  // collide.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  if (::listen(listen_fd_, 64) != 0) fail("listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, once ctx_, listen_fd_ and port_ are ready, because the acceptor and its workers
  // use them.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first so no worker is added while workers_ is swapped out. Workers then
// leave their loops on stopping_, and the socket and context are freed only after every user has
// finished.
TestArchive::~TestArchive() {
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listen_fd_);
  SSL_CTX_free(ctx_);
}

HttpClientConfig TestArchive::client_config(std::chrono::milliseconds connect_timeout,
                                            std::chrono::milliseconds total_timeout) const {
  HttpClientConfig c;
  c.user_agent = "Orbilux/1.0 (Desktop)";
  c.connect_timeout = connect_timeout;
  c.total_timeout = total_timeout;
  c.extra_ca_file = pki_.ca_file.string();
  const std::string target = ":127.0.0.1:" + std::to_string(port_);
  c.connect_to = {std::string(build::ARCHIVE_SITE_HOST) + ":443" + target,
                  std::string(build::ARCHIVE_IMAGE_HOST) + ":443" + target};
  return c;
}

// A one-element sequence, so this reply repeats for every request to the path.
void TestArchive::set(const std::string& path, ArchiveResponse response) {
  set_sequence(path, {std::move(response)});
}

// Replaces any earlier sequence for the path, even one partly used.
void TestArchive::set_sequence(const std::string& path, std::vector<ArchiveResponse> responses) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(responses);
}

// After this every path gets the 404 that serve_connection sends for unknown routes.
void TestArchive::clear() {
  std::lock_guard lock(mu_);
  routes_.clear();
}

std::vector<std::string> TestArchive::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<std::string> TestArchive::request_heads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return request_heads_;
}

std::size_t TestArchive::request_count(const std::string& path) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(std::count(requests_.begin(), requests_.end(), path));
}

void TestArchive::clear_requests() {
  std::lock_guard lock(mu_);
  requests_.clear();
  request_heads_.clear();
}

// The path is recorded before the lookup, so unmatched requests are counted too. The front is
// copied and removed only while more remain, so [503, 200] answers 503 once, then 200 for every
// later request.
std::optional<ArchiveResponse> TestArchive::next_response(const std::string& path) {
  std::lock_guard lock(mu_);
  requests_.push_back(path);
  auto it = routes_.find(path);
  if (it == routes_.end() || it->second.empty()) return std::nullopt;
  ArchiveResponse r = it->second.front();
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return r;
}

// The 50 ms poll timeout lets the loop see stopping_; workers pile up in workers_ until the
// destructor joins them.
void TestArchive::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

namespace {

// Waits until `fd` can be read or the archive stops. False: stop.
bool wait_readable(int fd, SSL* ssl, const std::atomic<bool>& stopping) {
  // Bytes OpenSSL has already decrypted are invisible to poll on the socket, so without this check
  // a buffered request could wait forever.
  if (ssl != nullptr && SSL_pending(ssl) > 0) return true;
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, 50);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
  return false;
}

// Sleeps in 10 ms steps so a stopping archive cuts the pause short.
void pause_for(std::chrono::milliseconds d, const std::atomic<bool>& stopping) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (!stopping && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// SSL_write takes an int length, so writes go in pieces of at most 1 MiB; any failed write ends
// the loop.
bool write_all(SSL* ssl, const char* data, std::size_t n) {
  while (n > 0) {
    int chunk = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
    int w = SSL_write(ssl, data, chunk);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Linger on with zero time makes the later close send RST instead of FIN.
void reset_connection(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

void TestArchive::serve_connection(int fd) {
  // Bounds each blocking write to about 10 s when a client stops reading, which also bounds the
  // destructor's wait.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // The head and the body go out as separate writes: without this, Nagle's
  // rule and the client's delayed ACK add 40 ms to every response.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  // Turned false after resets and failed writes, so close_notify is sent only on an orderly end.
  bool clean_close = true;
  // Waiting first keeps SSL_accept from blocking a stopping server on a silent client.
  if (!wait_readable(fd, nullptr, stopping_) || SSL_accept(ssl) != 1) {
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
    return;
  }
  std::string buffer;
  bool keep_going = true;
  while (keep_going && !stopping_) {
    // Read one request head.
    std::size_t end;
    // Reads until a blank line; bytes past it stay in buffer as the start of the next request.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!wait_readable(fd, ssl, stopping_)) {
        keep_going = false;
        break;
      }
      char tmp[4096];
      int r = SSL_read(ssl, tmp, sizeof tmp);
      if (r <= 0) {
        keep_going = false;
        break;
      }
      buffer.append(tmp, static_cast<std::size_t>(r));
    }
    if (!keep_going) break;
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::string path;
    {
      // The target lies between the first two spaces: "GET /images/x/ HTTP/1.1" gives
      // "/images/x/". A malformed head leaves the path empty.
      auto sp1 = head.find(' ');
      auto sp2 = head.find(' ', sp1 + 1);
      if (sp1 != std::string::npos && sp2 != std::string::npos) path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      request_heads_.push_back(head);
    }
    auto found = next_response(path);
    ArchiveResponse r = found ? *found : ArchiveResponse::with_status(404, "not found");

    // The client gets a reset with no status line at all.
    if (r.reset_before_head) {
      reset_connection(fd);
      clean_close = false;
      break;
    }
    // With Cut::Stall the stall time is used after the cut instead of before the head.
    if (r.stall.count() > 0 && r.cut != ArchiveResponse::Cut::Stall) pause_for(r.stall, stopping_);

    // filler_bytes is clamped so adding the body size cannot wrap past UINT64_MAX.
    const std::uint64_t total = std::min(r.filler_bytes, UINT64_MAX - r.body.size()) + r.body.size();
    const bool no_body = r.status == 204 || r.status == 304;
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.content_type + "\r\n";
    if (!no_body && r.chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    } else if (!no_body && r.send_length) {
      // announced_length lets the header disagree with the bytes actually sent.
      out += "Content-Length: " + std::to_string(r.announced_length.value_or(total)) + "\r\n";
    }
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    // Without a length, with a planned cut or a raw head, the body's end is the connection's end.
    const bool closes = !r.send_length || r.cut_after.has_value() || r.raw_head.has_value();
    if (closes) out += "Connection: close\r\n";
    out += "\r\n";
    // The raw head replaces the built one whole, including the Connection line.
    if (r.raw_head) out = *r.raw_head;
    if (!write_all(ssl, out.data(), out.size())) {
      clean_close = false;
      break;
    }
    if (no_body) continue;

    // Body 100, filler 900 and cut_after 250 give total 1000 and limit 250: all 100 body bytes,
    // then 150 filler bytes.
    const std::uint64_t limit = std::min(total, r.cut_after.value_or(total));
    // A piece of the body as the response's coding and pace say.
    auto send = [&](const char* data, std::size_t n) {
      // One piece per 100 ms pause gives about the set rate: 5000 B/s sends 500-byte pieces, and
      // when chunked each piece is its own chunk.
      const std::size_t step = r.bytes_per_second > 0 ? std::max<std::size_t>(1, r.bytes_per_second / 10) : n;
      while (n > 0 && !stopping_) {
        const std::size_t piece = std::min(n, step);
        if (r.chunked) {
          char size_line[32];
          const int len = std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece);
          if (!write_all(ssl, size_line, static_cast<std::size_t>(len))) return false;
        }
        if (!write_all(ssl, data, piece) || (r.chunked && !write_all(ssl, "\r\n", 2))) return false;
        data += piece;
        n -= piece;
        if (r.bytes_per_second > 0) pause_for(std::chrono::milliseconds(100), stopping_);
      }
      return true;
    };
    std::uint64_t sent = 0;
    bool ok = true;
    if (!r.body.empty()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(limit, r.body.size()));
      ok = send(r.body.data(), n);
      sent = n;
    }
    if (ok && sent < limit) {
      // A fixed 64 KiB pattern, sent as many times as the filler needs.
      std::string pattern(1 << 16, '\0');
      for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 31 + 7) & 0xff);
      while (ok && sent < limit && !stopping_) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(limit - sent, pattern.size()));
        ok = send(pattern.data(), n);
        sent += n;
      }
    }
    // The final zero chunk goes out only when the whole body was sent, so a cut chunked body ends
    // without it.
    if (ok && r.chunked && sent == total) ok = write_all(ssl, "0\r\n\r\n", 5);
    if (!ok) {
      clean_close = false;
      break;
    }
    // A cut always ends the connection: Stall keeps it silent for the stall time before closing,
    // and Reset sends RST.
    if (r.cut_after.has_value()) {
      if (r.cut == ArchiveResponse::Cut::Stall) pause_for(r.stall, stopping_);
      if (r.cut == ArchiveResponse::Cut::Reset) {
        // Let the client read what was sent first: a reset discards the
        // peer's unread data, head included.
        pause_for(r.stall, stopping_);
        reset_connection(fd);
        clean_close = false;
      }
      break;
    }
    if (closes) break;
  }
  if (clean_close) SSL_shutdown(ssl);
  // Clears the thread's OpenSSL error queue left by failed reads, writes or shutdown.
  ERR_clear_error();
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace orbilux::testing
