#include "app/window_events.h"

#include <gtest/gtest.h>

#include <string>

namespace orbilux {
namespace {

class RecordingWindow : public WindowControl {
 public:
  void hide() override { calls += "hide;"; }
  void minimize() override { calls += "minimize;"; }
  std::string calls;
};

TEST(WindowEvents, CloseHidesWithATrayHostAndMinimisesWithoutOne) {
  struct Case {
    WindowEvent event;
    bool tray_host;
    bool cancelled;
    const char* calls;
  };
  const Case cases[] = {
      {WindowEvent::CloseRequested, true, true, "hide;"},
      {WindowEvent::CloseRequested, false, true, "minimize;"},
      {WindowEvent::Other, true, false, ""},
      {WindowEvent::Other, false, false, ""},
  };
  for (const Case& c : cases) {
    RecordingWindow window;
    EXPECT_EQ(handle_window_event(window, c.event, c.tray_host), c.cancelled);
    EXPECT_EQ(window.calls, c.calls) << int(c.event) << " " << c.tray_host;
  }
}

}  // namespace
}  // namespace orbilux
