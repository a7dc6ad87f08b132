#include "app/window_events.h"

#include <gtest/gtest.h>

#include <string>

namespace orbilux {
namespace {

class RecordingWindow : public ShellWindow {
 public:
  std::string label() const override { return "main"; }
  void hide() override { calls += "hide;"; }
  void minimize() override { calls += "minimize;"; }
  std::string calls;
};

TEST(WindowEvents, CloseHidesWithATrayHostAndMinimisesWithoutOne) {
  struct Case {
    bool tray_host;
    const char* calls;
  };
  for (const Case& c : {Case{true, "hide;"}, Case{false, "minimize;"}}) {
    RecordingWindow window;
    handle_window_event(window, WindowEvent::CloseRequested, c.tray_host);
    EXPECT_EQ(window.calls, c.calls) << c.tray_host;
  }
}

}  // namespace
}  // namespace orbilux
