// The next_wallpaper command through the dispatcher with whole rotations
// against the local archive: its two announcements and its reply, alone and
// while another rotation is held at the wallpaper setter.
#include <latch>

#include "app/command_test_support.h"
#include "app/commands.h"
#include "rotation_fixture.h"

namespace orbilux {
namespace {

using command_test::make_call;
using command_test::PageLog;
using command_test::RecordingOpeners;
using command_test::Seen;
using nlohmann::json;
using testing::RotationTest;

// Records like RecordingSetter, but holds each call until released.
class HeldSetter : public WallpaperSetter {
 public:
  Result<void, WallpaperError> set_wallpaper(const std::filesystem::path& file,
                                             DisplayScope scope) const override {
    entered.count_down();
    release.wait();
    return recorder.set_wallpaper(file, scope);
  }
  double target_aspect_ratio() const override { return 16.0 / 9.0; }
  mutable std::latch entered{1};
  mutable std::latch release{1};
  RecordingSetter recorder;
};

class NextWallpaperCommand : public RotationTest {
 protected:
  bool next() {
    return dispatch_command(app_, state_, make_call(log_, "next_wallpaper"), {openers_.openers(), {}});
  }
  std::vector<json> parsed() const {
    std::vector<json> out;
    for (const Seen& s : log_->all()) out.push_back(json::parse(s.json));
    return out;
  }
  std::shared_ptr<PageLog> log_ = std::make_shared<PageLog>();
  std::shared_ptr<RecordingAppHandle> app_ = command_test::recording_app(log_);
  RecordingOpeners openers_;
};

TEST_F(NextWallpaperCommand, AnnouncesTheWaitThenTheNewWallpaperThenReplies) {
  serve_listing(1, {"heic2001a"});
  serve_image("heic2001a", 7);
  InnerState inner;
  inner.error_message = "an older failure";
  make_state(std::move(inner));
  ASSERT_TRUE(next());
  ASSERT_TRUE(log_->wait_replies(1));

  auto seen = log_->all();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, Seen::Kind::Event);
  EXPECT_EQ(seen[1].kind, Seen::Kind::Event);
  EXPECT_EQ(seen[2].kind, Seen::Kind::Reply);
  EXPECT_TRUE(seen[2].ok);
  auto j = parsed();
  // The wait: the state as it was, an old error included, shown loading.
  EXPECT_EQ(j[0]["isLoading"], true);
  EXPECT_EQ(j[0]["errorMessage"], "an older failure");
  EXPECT_EQ(j[0]["currentImage"], nullptr);
  // The result, announced and replied alike.
  EXPECT_EQ(seen[1].json, seen[2].json);
  EXPECT_EQ(j[1]["isLoading"], false);
  EXPECT_EQ(j[1]["errorMessage"], nullptr);
  EXPECT_EQ(j[1]["currentImage"]["id"], "heic2001a");
  EXPECT_EQ(setter_->calls().size(), 1u);
}

TEST_F(NextWallpaperCommand, DuringARunningRotationEverythingShowsItLoading) {
  serve_listing(1, {"heic2002a"});
  serve_image("heic2002a", 8);
  auto held = std::make_shared<HeldSetter>();
  AppStateParts parts;
  parts.state_path = root_ / "config" / "state.json";
  parts.cache_folder = cache_;
  parts.http_client = client_;
  parts.wallpaper_setter = held;
  state_ = std::make_shared<AppState>(*services_, std::move(parts), InnerState{});

  ASSERT_TRUE(next());
  held->entered.wait();  // the first rotation now waits inside the setter
  ASSERT_TRUE(next());
  ASSERT_TRUE(log_->wait_replies(1));
  {
    auto seen = log_->all();
    ASSERT_EQ(seen.size(), 4u);  // the first's wait, then all of the second
    for (const Seen& s : seen) EXPECT_EQ(json::parse(s.json)["isLoading"], true) << s.json;
    EXPECT_EQ(seen.back().kind, Seen::Kind::Reply);
  }

  held->release.count_down();
  ASSERT_TRUE(log_->wait_replies(2));
  auto seen = log_->all();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4].kind, Seen::Kind::Event);
  EXPECT_EQ(seen[5].json, seen[4].json);
  EXPECT_EQ(json::parse(seen[5].json)["currentImage"]["id"], "heic2002a");
  EXPECT_EQ(json::parse(seen[5].json)["isLoading"], false);
  EXPECT_EQ(held->recorder.calls().size(), 1u);  // one rotation only
}

}  // namespace
}  // namespace orbilux
