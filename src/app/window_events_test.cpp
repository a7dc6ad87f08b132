#include "app/window_events.h"

#include <gtest/gtest.h>

#include <string>

namespace orbilux {
namespace {

class RecordingWindow : public ShellWindow {
 public:
  std::string label() const override { return "main"; }
  bool visible() const override { return shown; }
  void hide() override { calls += "hide;"; }
  void minimize() override { calls += "minimize;"; }
  bool shown = true;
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

// A hidden window that no tray icon can bring back is shown minimised; a
// shown one (minimised or not) stays as it is.
TEST(WindowEvents, TheTrayHostGoingMinimisesOnlyAHiddenWindow) {
  struct Case {
    bool shown;
    const char* calls;
  };
  for (const Case& c : {Case{false, "minimize;"}, Case{true, ""}}) {
    RecordingWindow window;
    window.shown = c.shown;
    handle_window_event(window, WindowEvent::TrayHostGone, false);
    EXPECT_EQ(window.calls, c.calls) << c.shown;
  }
}

}  // namespace
}  // namespace orbilux
