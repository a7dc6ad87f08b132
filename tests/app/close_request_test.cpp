// The benchmarks' close request (bench/app/process_probe.h) on a real X
// server: each call opens its own connection, sends WM_DELETE_WINDOW and
// closes the connection again, as the soak does for every close/open cycle.
// Every one must reach the window; a lost one reads as a close the program
// ignored.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "process_probe.h"
#include "wallpaper/linux/test_support.h"

namespace orbilux::app_test {
namespace {

using wallpaper_test::XConnection;
using wallpaper_test::Xvfb;

TEST(CloseRequestTest, EveryRequestReachesTheWindowBackToBack) {
  Xvfb xvfb(640, 480);
  XConnection x(xvfb.display());
  ASSERT_TRUE(x.ok());
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
  const xcb_window_t window = xcb_generate_id(x.c);
  xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const char title[] = "Close target";
  xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      std::strlen(title), title);
  xcb_map_window(x.c, window);
  std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
  ASSERT_EQ(bench::find_window(xvfb.display(), title), window);

  // Back to back, the sender's connection closes while the server may not
  // yet have read the request: the case where a request can be dropped.
  constexpr int REQUESTS = 500;
  for (int i = 0; i < REQUESTS; ++i) bench::request_close(xvfb.display(), window);

  // Each request returned once the server had it, so every event is already
  // queued for this connection behind the reply of this round trip.
  std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
  const xcb_atom_t protocols = x.atom("WM_PROTOCOLS");
  const xcb_atom_t delete_window = x.atom("WM_DELETE_WINDOW");
  int received = 0, other = 0;
  while (xcb_generic_event_t* e = xcb_poll_for_event(x.c)) {
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
      const bool close = m->window == window && m->type == protocols && m->format == 32 &&
                         m->data.data32[0] == delete_window;
      ++(close ? received : other);
    }
    std::free(e);
  }
  EXPECT_EQ(received, REQUESTS);
  EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace orbilux::app_test
