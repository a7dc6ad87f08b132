/*
 * Table tests for the bounded history, equal-entry removal, candidate filtering, and the clamping
 * of times to epoch seconds.
 */
#include "store/history.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "sample_image.h"

namespace orbilux {
namespace {

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> v;
  // The range is inclusive, so numbered(1, 200) is the 200 ids id1 through id200.
  for (int i = from; i <= to; ++i) v.push_back("id" + std::to_string(i));
  return v;
}

TEST(History, PushBounded) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    std::string value;
    std::size_t limit;
    std::vector<std::string> expected;
  };
  auto with = [](std::vector<std::string> v, std::string last) {
    v.push_back(std::move(last));
    return v;
  };
  // In the overlong case, 250 ids plus "new" make 251, so the 51 oldest (id1 to id51) go and id52
  // comes first. In the last case, removing id1 leaves 199, so nothing is dropped.
  const Case cases[] = {
      {"appends to an empty list", {}, "a", 200, {"a"}},
      {"moves a present value to the newest place, other duplicates stay",
       {"a", "b", "a", "c", "c"},
       "a",
       200,
       {"b", "c", "c", "a"}},
      {"comparison is byte for byte", {"A", "a"}, "a", 200, {"A", "a"}},
      {"a full list without the value drops the oldest", numbered(1, 200), "new", 200,
       with(numbered(2, 200), "new")},
      {"an overlong list keeps the newest", numbered(1, 250), "new", 200, with(numbered(52, 250), "new")},
      {"a full list with the value keeps every other entry", numbered(1, 200), "id1", 200,
       with(numbered(2, 200), "id1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, since the cases are const and push_bounded edits in place.
    std::vector<std::string> list = c.list;
    push_bounded(list, c.value, c.limit);
    EXPECT_EQ(list, c.expected);
  }
}

TEST(History, RemoveEqualEntries) {
  // "xx" and the empty entry show that only whole, exact matches are removed.
  std::vector<std::string> list = {"x", "y", "x", "xx", ""};
  remove_equal_entries(list, "x");
  EXPECT_EQ(list, (std::vector<std::string>{"y", "xx", ""}));
  remove_equal_entries(list, "");
  EXPECT_EQ(list, (std::vector<std::string>{"y", "xx"}));
}

TEST(Clock, EpochSeconds) {
  using namespace std::chrono;
  EXPECT_EQ(epoch_secs(system_clock::time_point{}), 0u);
  EXPECT_EQ(epoch_secs(system_clock::time_point{seconds(-5)}), 0u);
  // Half a second before 1970 truncates toward zero and still gives 0.
  EXPECT_EQ(epoch_secs(system_clock::time_point{milliseconds(-500)}), 0u);
  // The 999 ms fraction is dropped, not rounded up.
  EXPECT_EQ(epoch_secs(system_clock::time_point{milliseconds(1'700'000'000'999)}), 1'700'000'000u);

  // The tests expect a clock built on a time before 1970 to give 0 as well.
  EXPECT_EQ(Clock([] { return system_clock::time_point{hours(-24)}; }).now_epoch_secs(), 0u);
  EXPECT_EQ(Clock([] { return system_clock::time_point{seconds(1'700'000'000)}; }).now_epoch_secs(),
            1'700'000'000u);
  std::uint64_t real = Clock().now_epoch_secs();
  EXPECT_GT(real, 1'600'000'000u);
}

TEST(RetainUnseenCandidates, DropsRecentAndCurrentIdsExactly) {
  using testing::sample_image;
  // "B" differs from the recent "b" only in case, "cur" is the current id, and "d" is recent.
  std::vector<HubbleImage> c = {sample_image("a"), sample_image("B"), sample_image("cur"), sample_image("d"),
                                sample_image("b")};
  retain_unseen_candidates(c, {"b", "d"}, std::string_view("cur"));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].id, "a");
  EXPECT_EQ(c[1].id, "B");  // differs from a recent id only in case: kept
}

}  // namespace
}  // namespace orbilux
