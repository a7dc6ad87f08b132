// The HTTPS client against the local test archive: real TLS with a test CA,
// connection reuse, streaming, and how each kind of failure is described.
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "orbilux/build_config.h"
#include "test_archive.h"
#include "test_content.h"
#include "test_files.h"

namespace orbilux {
namespace {

using testing::ArchiveResponse;
using testing::TestArchive;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testing::TempDir>();
    dir_ = folder_->path();
    archive_ = std::make_unique<TestArchive>(dir_);
  }
  void TearDown() override {
    archive_.reset();
    folder_.reset();
  }
  std::shared_ptr<HttpClient> client(std::chrono::milliseconds connect = 5s,
                                     std::chrono::milliseconds total = 20s) {
    auto c = HttpClient::create(archive_->client_config(connect, total));
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
    return c.ok() ? c.value() : nullptr;
  }
  static std::string site(const std::string& path) {
    return std::string("https://") + build::ARCHIVE_SITE_HOST + path;
  }

  std::unique_ptr<testing::TempDir> folder_;
  std::filesystem::path dir_;
  std::unique_ptr<TestArchive> archive_;
};

TEST_F(HttpClientTest, FetchesPageTextOverVerifiedTls) {
  archive_->set("/p/", ArchiveResponse::ok("caf\xC3\xA9 \xFF\xFE ok \xE2\x82"));
  auto r = client()->get_text(site("/p/"));
  ASSERT_TRUE(r.ok()) << r.error().description();
  EXPECT_EQ(r->status, 200);
  // Invalid bytes become U+FFFD, valid UTF-8 stays.
  EXPECT_EQ(r->text, "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD");
}

TEST_F(HttpClientTest, NonSuccessStatusIsReturnedWithoutItsBody) {
  archive_->set("/missing/", ArchiveResponse::with_status(404, "gone"));
  archive_->set("/empty/", ArchiveResponse::with_status(204));
  auto c = client();
  auto r = c->get_text(site("/missing/"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->text, "");
  auto e = c->get_text(site("/empty/"));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->status, 204);
}

TEST_F(HttpClientTest, StreamsBodyInChunksWithAnnouncedLength) {
  ArchiveResponse big;
  big.body = "head";
  big.filler_bytes = 5 << 20;
  archive_->set("/big.jpg", big);
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  int chunks = 0;
  auto r = client()->get_stream(
      std::string("https://") + build::ARCHIVE_IMAGE_HOST + "/big.jpg",
      [&](const HttpHead& h) {
        announced = h.content_length;
        return HttpFlow::Continue;
      },
      [&](std::string_view chunk) {
        if (received == 0) {
          EXPECT_EQ(chunk.substr(0, 4), "head");
        }
        received += chunk.size();
        ++chunks;
        return HttpFlow::Continue;
      });
  ASSERT_TRUE(r.ok()) << r.error().description();
  EXPECT_FALSE(r->stopped);
  EXPECT_EQ(r->head.status, 200);
  EXPECT_EQ(announced, std::optional<std::uint64_t>(4 + (5 << 20)));
  EXPECT_EQ(received, 4u + (5u << 20));
  EXPECT_GT(chunks, 10);  // delivered as it arrives, never as one piece
}

TEST_F(HttpClientTest, StopFromHandlerEndsTransferQuietly) {
  ArchiveResponse big;
  big.filler_bytes = 50 << 20;
  archive_->set("/huge", big);
  std::uint64_t received = 0;
  auto r = client()->get_stream(
      site("/huge"), [](const HttpHead&) { return HttpFlow::Continue; },
      [&](std::string_view chunk) {
        received += chunk.size();
        return received > 100000 ? HttpFlow::Stop : HttpFlow::Continue;
      });
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->stopped);
  EXPECT_LT(received, 50u << 20);
}

TEST_F(HttpClientTest, ReusesOneConnectionAndServesThreadsAtOnce) {
  archive_->set("/a/", ArchiveResponse::ok("alpha"));
  auto c = client();
  for (int i = 0; i < 5; ++i) {
    auto r = c->get_text(site("/a/"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->text, "alpha");
  }
  EXPECT_EQ(archive_->connection_count(), 1u);

  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto r = c->get_text(site("/a/"));
        if (r.ok() && r->text == "alpha") {
          ++good;
        } else {
          ADD_FAILURE() << (r.ok() ? r->text : r.error().description());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
}

TEST_F(HttpClientTest, FollowsRedirects) {
  ArchiveResponse moved = ArchiveResponse::with_status(302);
  moved.headers = {{"Location", "/new/"}};
  archive_->set("/old/", moved);
  archive_->set("/new/", ArchiveResponse::ok("moved here"));
  auto r = client()->get_text(site("/old/"));
  ASSERT_TRUE(r.ok()) << r.error().description();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->text, "moved here");
}

// Each failure and the description the user sees.
TEST_F(HttpClientTest, DescribesFailuresByWhetherTheHeadArrived) {
  ArchiveResponse short_body = ArchiveResponse::ok(std::string(1000, 'x'));
  short_body.announced_length = 5000;
  short_body.cut_after = 1000;
  ArchiveResponse reset_mid = ArchiveResponse::ok(std::string(100000, 'y'));
  reset_mid.cut_after = 10000;
  reset_mid.cut = ArchiveResponse::Cut::Reset;
  reset_mid.stall = 300ms;
  ArchiveResponse reset_head;
  reset_head.reset_before_head = true;
  ArchiveResponse stall_head = ArchiveResponse::ok("late");
  stall_head.stall = 2500ms;
  ArchiveResponse stall_body = ArchiveResponse::ok(std::string(100000, 'z'));
  stall_body.cut_after = 50000;
  stall_body.cut = ArchiveResponse::Cut::Stall;
  stall_body.stall = 2500ms;
  ArchiveResponse loop = ArchiveResponse::with_status(301);
  loop.headers = {{"Location", "/loop/"}};
  archive_->set("/short", short_body);
  archive_->set("/reset-mid", reset_mid);
  archive_->set("/reset-head", reset_head);
  archive_->set("/stall-head", stall_head);
  archive_->set("/stall-body", stall_body);
  archive_->set("/loop/", loop);

  // Time-outs of 600 ms for the stalls; generous ones for the rest, so a
  // loaded machine does not turn them into time-outs.
  archive_->set("/warm", ArchiveResponse::ok("warm"));
  auto quick = client(5s, 1000ms);
  auto patient = client(10s, 30s);
  // An open connection first, so the stalled body is the only slow part.
  ASSERT_TRUE(quick->get_text(site("/warm")).ok());
  struct Case {
    HttpClient* client;
    std::string url;
    std::string text;
  };
  const std::vector<Case> cases = {
      {patient.get(), site("/short"), "request or response body error"},
      {patient.get(), site("/reset-mid"), "request or response body error"},
      {quick.get(), site("/stall-body"), "request or response body error"},
      {patient.get(), site("/reset-head"), "error sending request"},
      {quick.get(), site("/stall-head"), "error sending request"},
      {patient.get(), site("/loop/"), "error following redirect"},
      {patient.get(), "https://" + std::string(build::ARCHIVE_SITE_HOST) + ":1/x", "error sending request"},
  };
  for (const auto& k : cases) {
    auto r = k.client->get_text(k.url);
    ASSERT_FALSE(r.ok()) << k.url;
    EXPECT_EQ(r.error().description(), k.text + " for url (" + k.url + ")") << k.url;
  }
  for (const std::string bad : {"ftp://example.invalid/x", "no address at all"}) {
    auto r = patient->get_text(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "builder error for url (" + bad + ")");
  }
}

// A host that accepts and then goes silent, before the head or in the body:
// with no total time-out at all, the stall limit ends the request.
TEST_F(HttpClientTest, StalledTransfersEndWithoutATotalTimeOut) {
  ArchiveResponse silent = ArchiveResponse::ok("never sent");
  silent.stall = 10min;
  ArchiveResponse stops = ArchiveResponse::ok(std::string(100000, 's'));
  stops.cut_after = 30000;
  stops.cut = ArchiveResponse::Cut::Stall;
  stops.stall = 10min;
  archive_->set("/silent", silent);
  archive_->set("/stops", stops);

  HttpClientConfig config = archive_->client_config(5s, 0ms);
  config.stall_timeout = 1s;
  auto made = HttpClient::create(config);
  ASSERT_TRUE(made.ok()) << made.error();
  auto c = made.value();
  const std::pair<std::string, std::string> cases[] = {
      {site("/silent"), "error sending request"},
      {site("/stops"), "request or response body error"},
  };
  for (const auto& [url, text] : cases) {
    std::uint64_t received = 0;
    auto r = c->get_stream(
        url, [](const HttpHead&) { return HttpFlow::Continue; },
        [&](std::string_view chunk) {
          received += chunk.size();
          return HttpFlow::Continue;
        });
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().description(), text + " for url (" + url + ")");
    EXPECT_LE(received, 30000u) << url;
  }
}

// A whole body read into memory stops at MAX_TEXT_BODY_BYTES: an endless
// chunked page, a close-delimited one and one that announces more all fail as
// body errors, while a page of exactly the cap is read whole.
TEST_F(HttpClientTest, WholeBodiesAreCappedAsBodyErrors) {
  ArchiveResponse endless = ArchiveResponse::ok("<html>");
  endless.chunked = true;
  endless.filler_bytes = UINT64_MAX;
  ArchiveResponse unannounced = ArchiveResponse::ok("<html>");
  unannounced.send_length = false;
  unannounced.filler_bytes = MAX_TEXT_BODY_BYTES;
  ArchiveResponse announced = ArchiveResponse::ok("<html>");
  announced.announced_length = MAX_TEXT_BODY_BYTES + 1;
  ArchiveResponse exact;
  exact.body = std::string(MAX_TEXT_BODY_BYTES, 'a');
  exact.chunked = true;
  archive_->set("/endless/", endless);
  archive_->set("/unannounced/", unannounced);
  archive_->set("/announced/", announced);
  archive_->set("/exact/", exact);
  auto c = client();
  for (const char* path : {"/endless/", "/unannounced/", "/announced/"}) {
    auto r = c->get_text(site(path));
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().description(), "request or response body error for url (" + site(path) + ")");
    auto b = c->get_body(site(path), {"Accept: application/json"});
    ASSERT_FALSE(b.ok()) << path;
    EXPECT_EQ(b.error().description(), "request or response body error for url (" + site(path) + ")");
  }
  auto r = c->get_text(site("/exact/"));
  ASSERT_TRUE(r.ok()) << r.error().description();
  EXPECT_EQ(r->text.size(), MAX_TEXT_BODY_BYTES);
}

// A transfer that keeps above the stall limit ends at its deadline: the
// client's total_timeout, or the request's own when it gives one, longer or
// shorter.
TEST_F(HttpClientTest, TricklingTransfersEndAtTheirDeadline) {
  ArchiveResponse trickle = ArchiveResponse::ok(std::string(8u << 20, 't'));
  trickle.bytes_per_second = 2000;
  ArchiveResponse slow = ArchiveResponse::ok(std::string(5000, 's'));
  slow.bytes_per_second = 2000;
  archive_->set("/trickle", trickle);
  archive_->set("/slow", slow);
  auto c = client(5s, 1500ms);
  const std::string body_error = "request or response body error for url (" + site("/trickle") + ")";
  auto page = c->get_text(site("/trickle"));
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().description(), body_error);

  std::uint64_t received = 0;
  auto count = [&](std::string_view chunk) {
    received += chunk.size();
    return HttpFlow::Continue;
  };
  auto keep = [](const HttpHead&) { return HttpFlow::Continue; };
  auto own = c->get_stream(site("/trickle"), keep, count, {}, 1s);
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().description(), body_error);
  EXPECT_GT(received, 0u);

  // 5000 bytes at 2000 B/s: past the client's 1.5 s, within the request's own.
  received = 0;
  auto longer = c->get_stream(site("/slow"), keep, count, {}, 60s);
  ASSERT_TRUE(longer.ok()) << longer.error().description();
  EXPECT_EQ(received, 5000u);
  EXPECT_FALSE(c->get_text(site("/slow")).ok());
}

// A redirect is followed to https only; one that would leave https (or
// points at no usable address) fails as a redirect error of the address
// that gave it, and the target is never asked.
TEST_F(HttpClientTest, FollowsRedirectsToHttpsOnly) {
  const std::string plain = "http://127.0.0.1:" + std::to_string(archive_->port()) + "/target";
  archive_->set("/target", ArchiveResponse::ok("reached"));
  struct Case {
    std::string location;
    bool followed;
  };
  const Case cases[] = {
      {"/target", true},
      {site("/target"), true},
      {"//" + std::string(build::ARCHIVE_SITE_HOST) + "/target", true},
      {plain, false},
      {"HTTP://127.0.0.1:" + std::to_string(archive_->port()) + "/target", false},
      {"ftp://127.0.0.1/target", false},
      {"http://[::1/target", false},
  };
  auto c = client();
  for (const auto& k : cases) {
    ArchiveResponse moved = ArchiveResponse::with_status(302);
    moved.headers = {{"Location", k.location}};
    archive_->set("/moved", moved);
    archive_->clear_requests();
    auto r = c->get_text(site("/moved"));
    if (k.followed) {
      ASSERT_TRUE(r.ok()) << k.location << ": " << r.error().description();
      EXPECT_EQ(r->text, "reached") << k.location;
    } else {
      ASSERT_FALSE(r.ok()) << k.location;
      EXPECT_EQ(r.error().description(), "error following redirect for url (" + site("/moved") + ")")
          << k.location;
      EXPECT_EQ(archive_->requests(), std::vector<std::string>{"/moved"}) << k.location;
    }
  }
  // Of two Locations, the first is the one that counts.
  ArchiveResponse two = ArchiveResponse::with_status(302);
  two.headers = {{"Location", plain}, {"Location", "/target"}};
  archive_->set("/moved", two);
  auto first = c->get_text(site("/moved"));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().description(), "error following redirect for url (" + site("/moved") + ")");

  // A plain http address may still be asked for itself (the same server does
  // not speak plain HTTP, so the request fails, but it is made).
  auto direct = c->get_text(plain);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().description(), "error sending request for url (" + plain + ")");
}

// Answers that are no readable HTTP: a fault of the reply, not of the address.
TEST_F(HttpClientTest, MalformedRepliesAreReplyFaults) {
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    const char* text;
  };
  const Case cases[] = {
      {"no status line", "FOO BAR\r\n\r\n", "hello", "error sending request"},
      {"status of four digits", "HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\n", "hi",
       "error sending request"},
      {"unknown version", "HTTP/7.1 200 OK\r\nContent-Length: 2\r\n\r\n", "hi", "error sending request"},
      {"header line without colon", "HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 2\r\n\r\n", "hi",
       "error sending request"},
      {"Content-Length not a number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", "hi",
       "error sending request"},
      {"broken chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       "zz\r\nhello\r\n0\r\n\r\n", "request or response body error"},
  };
  auto c = client();
  for (const auto& k : cases) {
    ArchiveResponse r = ArchiveResponse::ok(k.body);
    r.raw_head = k.head;
    archive_->set("/odd", r);
    auto got = c->get_text(site("/odd"));
    ASSERT_FALSE(got.ok()) << k.name;
    EXPECT_EQ(got.error().description(), std::string(k.text) + " for url (" + site("/odd") + ")") << k.name;
  }
}

TEST_F(HttpClientTest, RejectsServerOutsideTheTrustedStore) {
  archive_->set("/p/", ArchiveResponse::ok("secret"));
  HttpClientConfig config = archive_->client_config();
  config.extra_ca_file.clear();  // only the system's store: the test CA is unknown
  auto c = HttpClient::create(config);
  ASSERT_TRUE(c.ok());
  auto r = c.value()->get_text(site("/p/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().description(), "error sending request for url (" + site("/p/") + ")");
}

TEST_F(HttpClientTest, CreateFailsForUnreadableCaFile) {
  HttpClientConfig config = archive_->client_config();
  config.extra_ca_file = (dir_ / "nope.pem").string();
  EXPECT_FALSE(HttpClient::create(config).ok());
  std::FILE* f = std::fopen((dir_ / "junk.pem").c_str(), "w");
  std::fputs("not a certificate\n", f);
  std::fclose(f);
  config.extra_ca_file = (dir_ / "junk.pem").string();
  EXPECT_FALSE(HttpClient::create(config).ok());
}

TEST_F(HttpClientTest, CaFileThatIsNoRegularFileIsRefusedUnread) {
  // A FIFO would keep the client's creation waiting for a writer for ever.
  HttpClientConfig config = archive_->client_config();
  const std::filesystem::path fifo = dir_ / "fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  config.extra_ca_file = fifo.string();
  auto c = HttpClient::create(config);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "cannot read the CA file " + fifo.string() + ": not a regular file");
}

TEST_F(HttpClientTest, CaFileIsReadWhenTheClientIsBuilt) {
  // The trusted store is assembled at the first connection, from what was
  // read at creation: the file is not needed any more by then.
  archive_->set("/p/", ArchiveResponse::ok("kept"));
  const std::filesystem::path copy = dir_ / "copy.pem";
  HttpClientConfig config = archive_->client_config();
  std::filesystem::copy_file(config.extra_ca_file, copy);
  config.extra_ca_file = copy.string();
  auto c = HttpClient::create(config);
  ASSERT_TRUE(c.ok()) << c.error();
  std::filesystem::remove(copy);
  auto r = c.value()->get_text(site("/p/"));
  ASSERT_TRUE(r.ok()) << r.error().description();
  EXPECT_EQ(r->text, "kept");
}

TEST_F(HttpClientTest, FirstConnectionsFromManyThreadsShareOneStore) {
  // A fresh client, whose store does not exist yet, asked from many threads
  // at once: each request verifies (the test CA trusted, the host name
  // checked) and none is let through unverified.
  archive_->set("/a/", ArchiveResponse::ok("alpha"));
  struct Case {
    bool trust_test_ca;
    bool expect_ok;
  };
  for (const Case& tc : {Case{true, true}, Case{false, false}}) {
    HttpClientConfig config = archive_->client_config();
    if (!tc.trust_test_ca) config.extra_ca_file.clear();
    auto created = HttpClient::create(config);
    ASSERT_TRUE(created.ok()) << created.error();
    std::shared_ptr<HttpClient> c = created.value();
    std::atomic<int> ready{0};
    std::atomic<int> ok{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        ++ready;
        while (ready.load() < 8) std::this_thread::yield();
        auto r = c->get_text(site("/a/"));
        if (r.ok() && r->text == "alpha") {
          ++ok;
        } else if (!r.ok() && r.error().kind == HttpError::Kind::Send) {
          ++refused;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), tc.expect_ok ? 8 : 0) << "trust test CA: " << tc.trust_test_ca;
    EXPECT_EQ(refused.load(), tc.expect_ok ? 0 : 8) << "trust test CA: " << tc.trust_test_ca;
  }
}

TEST(HttpErrorTest, DescriptionWithoutAddress) {
  EXPECT_EQ((HttpError{HttpError::Kind::Decode, ""}).description(), "error decoding response body");
  EXPECT_EQ((HttpError{HttpError::Kind::Body, "https://h/x"}).description(),
            "request or response body error for url (https://h/x)");
}

}  // namespace
}  // namespace orbilux
