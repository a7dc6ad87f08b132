// The download stage against the local archive: the order of its checks, the
// size cap, incomplete bodies, and that no temporary file outlives a failure.
#include "hubble/download.h"

#include <fstream>
#include <iterator>
#include <regex>

#include "road_fixture.h"
#include "test_files.h"

namespace orbilux {
namespace {

using testing::ArchiveResponse;
using testing::image_path;
using testing::image_url;
using namespace std::chrono_literals;

using testing::read_file;

class DownloadTest : public testing::ArchiveTest {
 protected:
  Result<std::filesystem::path, HubbleError> download(const std::string& name, std::uint64_t cap,
                                                      HttpClient* client = nullptr) {
    auto c = client ? nullptr : make_client();
    return download_to_temp_file(client ? *client : *c, image_url("large", name), cap, tmp_);
  }
};

TEST_F(DownloadTest, StreamsBodyIntoNamedTemporaryFile) {
  archive_->set(image_path("large", "a"), ArchiveResponse::ok("jpeg bytes here", "image/jpeg"));
  ArchiveResponse unannounced = ArchiveResponse::ok("no length given", "image/jpeg");
  unannounced.send_length = false;
  archive_->set(image_path("large", "b"), unannounced);
  archive_->set(image_path("large", "empty"), ArchiveResponse::with_status(204));

  auto a = download("a", 1000);
  ASSERT_TRUE(a.ok()) << fmt_hubble_error(a.error());
  EXPECT_EQ(a->parent_path(), tmp_);
  const std::string name = a->filename().string();
  EXPECT_EQ(name.size(), 50u);
  EXPECT_TRUE(std::regex_match(name, std::regex("hubble-dl-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                "[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.tmp")))
      << name;
  EXPECT_EQ(read_file(*a), "jpeg bytes here");

  // The same address again: a second file with another name.
  auto again = download("a", 1000);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *a);

  auto b = download("b", 1000);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(read_file(*b), "no length given");

  // A 204 passes the status check with an empty file (the import rejects it).
  auto e = download("empty", 1000);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(std::filesystem::file_size(*e), 0u);
  EXPECT_EQ(temp_downloads().size(), 4u);
}

TEST_F(DownloadTest, LengthEqualToCapPassesAndOneMoreFailsBeforeAnyFile) {
  ArchiveResponse exact;
  exact.filler_bytes = 300000;
  archive_->set(image_path("large", "exact"), exact);
  auto ok = download("exact", 300000);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(std::filesystem::file_size(*ok), 300000u);
  std::filesystem::remove(*ok);

  // The real cap: an announced 104857601 bytes is refused at the head.
  ArchiveResponse huge;
  huge.announced_length = 104857600ull + 1;
  archive_->set(image_path("large", "huge"), huge);
  auto r = download("huge", 104857600ull);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt_hubble_error(r.error()), "Skipped oversized image (100.0 MB)");
  EXPECT_TRUE(temp_downloads().empty());
}

// Every failure, its text, and no temporary file left behind.
TEST_F(DownloadTest, FailuresLeaveNoTemporaryFile) {
  const std::uint64_t cap = 1 << 20;
  auto add = [&](const std::string& id, ArchiveResponse r) { archive_->set(image_path("large", id), r); };

  ArchiveResponse oversized_503 = ArchiveResponse::with_status(503);
  oversized_503.announced_length = cap * 10;
  add("status503", oversized_503);
  add("status404", ArchiveResponse::with_status(404, "no such image"));
  ArchiveResponse growing;
  growing.send_length = false;
  growing.filler_bytes = cap * 4;
  add("growing", growing);
  ArchiveResponse short_body;
  short_body.filler_bytes = 5000;
  short_body.cut_after = 4000;
  add("short", short_body);
  ArchiveResponse reset;
  reset.filler_bytes = 200000;
  reset.cut_after = 50000;
  reset.cut = ArchiveResponse::Cut::Reset;
  reset.stall = 300ms;
  add("reset", reset);
  ArchiveResponse stall;
  stall.filler_bytes = 200000;
  stall.cut_after = 50000;
  stall.cut = ArchiveResponse::Cut::Stall;
  stall.stall = 4s;
  add("stall", stall);
  add("warm", ArchiveResponse::ok("warm"));
  ArchiveResponse to_http = ArchiveResponse::with_status(302);
  to_http.headers = {{"Location", "http://127.0.0.1:" + std::to_string(archive_->port()) + "/x.jpg"}};
  add("to-http", to_http);
  ArchiveResponse garbled = ArchiveResponse::ok("jpeg bytes");
  garbled.raw_head = "HTTP/1.1 OK 200\r\n\r\n";
  add("garbled", garbled);

  auto client = make_client();
  // A total time-out of 1.5 s for the stall, on a connection opened before,
  // so that only the stalled body can run into it.
  auto impatient = make_client(5s, 1500ms);
  ASSERT_TRUE(impatient->get_text(image_url("large", "warm")).ok());
  struct Case {
    std::string id;
    std::string text;  // a prefix for "growing", whose total depends on the chunking
  };
  const std::vector<Case> cases = {
      {"status503", "ESA/Hubble archive returned HTTP 503"},
      {"status404", "ESA/Hubble archive returned HTTP 404"},
      {"growing", "Skipped oversized image (1."},
      {"short", "Network error contacting ESA/Hubble archive: request or response body error for url (" +
                    image_url("large", "short") + ")"},
      {"reset", "Network error contacting ESA/Hubble archive: request or response body error for url (" +
                    image_url("large", "reset") + ")"},
      {"stall", "Network error contacting ESA/Hubble archive: request or response body error for url (" +
                    image_url("large", "stall") + ")"},
      {"to-http", "Network error contacting ESA/Hubble archive: error following redirect for url (" +
                      image_url("large", "to-http") + ")"},
      {"garbled", "Network error contacting ESA/Hubble archive: error sending request for url (" +
                      image_url("large", "garbled") + ")"},
  };
  for (const auto& k : cases) {
    HttpClient& c = k.id == "stall" ? *impatient : *client;
    auto r = download_to_temp_file(c, image_url("large", k.id), cap, tmp_);
    ASSERT_FALSE(r.ok()) << k.id;
    const std::string text = fmt_hubble_error(r.error());
    EXPECT_EQ(text.substr(0, k.text.size()), k.text) << k.id << ": " << text;
    EXPECT_TRUE(temp_downloads().empty()) << k.id;
  }

  // No server at all: nothing was sent.
  auto refused = download_to_temp_file(*client, "https://127.0.0.1:1/x.jpg", cap, tmp_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(fmt_hubble_error(refused.error()),
            "Network error contacting ESA/Hubble archive: error sending request for url "
            "(https://127.0.0.1:1/x.jpg)");
}

// An image has a deadline of its own, far longer than a page's: a slow one
// still arrives after the client's page deadline, and one that trickles above
// the stall limit ends at the image's deadline, leaving no file.
// An image that trickles ends at the client's total time-out, or at a
// deadline the caller gives in its place.
TEST_F(DownloadTest, ATricklingImageEndsAtItsDeadline) {
  ArchiveResponse slow = ArchiveResponse::ok(std::string(5000, 's'), "image/jpeg");
  slow.bytes_per_second = 2000;
  ArchiveResponse trickle = ArchiveResponse::ok(std::string(2000, 't'), "image/jpeg");
  trickle.filler_bytes = 8u << 20;
  trickle.bytes_per_second = 2000;
  archive_->set(image_path("large", "slow"), slow);
  archive_->set(image_path("large", "trickle"), trickle);
  auto impatient = make_client(5s, 1500ms);

  auto r = download_to_temp_file(*impatient, image_url("large", "trickle"), 100 << 20, tmp_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt_hubble_error(r.error()),
            "Network error contacting ESA/Hubble archive: request or response body error for url (" +
                image_url("large", "trickle") + ")");
  EXPECT_TRUE(temp_downloads().empty());

  auto slow_image = download_to_temp_file(*impatient, image_url("large", "slow"), 1 << 20, tmp_, 10s);
  ASSERT_TRUE(slow_image.ok()) << fmt_hubble_error(slow_image.error());
  EXPECT_EQ(read_file(*slow_image), std::string(5000, 's'));
  std::filesystem::remove(*slow_image);

  auto cut = download_to_temp_file(*make_client(), image_url("large", "trickle"), 100 << 20, tmp_, 2s);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(temp_downloads().empty());
}

TEST_F(DownloadTest, GrowingBodyFailsAtFirstChunkPastCap) {
  const std::uint64_t cap = 1 << 20;
  ArchiveResponse growing;
  growing.send_length = false;
  growing.filler_bytes = cap * 4;
  archive_->set(image_path("large", "g"), growing);
  auto r = download("g", cap);
  ASSERT_FALSE(r.ok());
  const auto* o = std::get_if<HubbleError::Oversized>(&r.error().value);
  ASSERT_NE(o, nullptr);
  EXPECT_GT(o->bytes, cap);
  EXPECT_LT(o->bytes, cap + (1 << 20));  // within one chunk of the cap
  EXPECT_TRUE(temp_downloads().empty());
}

TEST_F(DownloadTest, UncreatableTemporaryFileIsTempFileError) {
  archive_->set(image_path("large", "a"), ArchiveResponse::ok("bytes"));
  auto c = make_client();
  auto r = download_to_temp_file(*c, image_url("large", "a"), 1000, tmp_ / "missing-folder");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt_hubble_error(r.error()), "Temporary file I/O error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orbilux
