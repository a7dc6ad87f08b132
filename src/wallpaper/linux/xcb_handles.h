// Owners for XCB's C handles: a connection closed with its owner, and a reply
// or error (both from malloc) freed with its owner, on every path out of the
// scope that got them. A connection may be shared between threads as XCB
// allows; each owner belongs to one thread at a time.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orbilux {

struct XcbDisconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
// xcb_connect never gives null: a failed connection is an object too, owed a disconnect.
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;
using XcbError = XcbReply<xcb_generic_error_t>;

// The reply to `cookie` through XCB's reply function for its request, e.g.
// take_reply(xcb_get_geometry_reply, c, xcb_get_geometry(c, window)); null when
// the request failed (its error is taken and dropped, not queued as an event).
template <class T, class Cookie>
XcbReply<T> take_reply(T* (*get_reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
                       Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  XcbReply<T> reply(get_reply(c, cookie, &error));
  const XcbError dropped(error);
  return reply;
}

}  // namespace orbilux
