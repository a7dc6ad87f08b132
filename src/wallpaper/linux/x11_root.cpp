// Any other X11 desktop: the picture drawn into a pixmap that becomes the root
// window's background, announced through _XROOTPMAP_ID and ESETROOT_PMAP_ID as
// other root-window setters do, per RandR monitor. XCB rather than Xlib: its
// errors come back per request, with no process-wide error handler to disturb.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wallpaper/linux/backends.h"
#include "wallpaper/linux/wallpaper_pixels.h"
#include "wallpaper/linux/xcb_handles.h"

namespace orbilux::linux_wallpaper {

namespace {

XcbConnectionPtr connect(const char* display_name, xcb_screen_t** screen) {
  int screen_number = 0;
  XcbConnectionPtr c(xcb_connect(display_name, &screen_number));
  if (xcb_connection_has_error(c.get())) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return nullptr;
  *screen = it.data;
  return c;
}

std::vector<X11Monitor> read_monitors(xcb_connection_t* c, xcb_window_t root) {
  std::vector<X11Monitor> out;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext == nullptr || !ext->present) return out;
  const auto version = take_reply(xcb_randr_query_version_reply, c, xcb_randr_query_version(c, 1, 5));
  if (!version || (version->major_version == 1 && version->minor_version < 5)) return out;
  const auto monitors = take_reply(xcb_randr_get_monitors_reply, c, xcb_randr_get_monitors(c, root, 1));
  if (!monitors) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    X11Monitor m;
    m.x = it.data->x;
    m.y = it.data->y;
    m.width = it.data->width;
    m.height = it.data->height;
    m.primary = it.data->primary != 0;
    const auto name = take_reply(xcb_get_atom_name_reply, c, xcb_get_atom_name(c, it.data->name));
    if (name) m.name.assign(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    out.push_back(std::move(m));
  }
  return out;
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  const auto r = take_reply(xcb_intern_atom_reply, c,
                            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_pixmap_t pixmap_property(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  const auto r =
      take_reply(xcb_get_property_reply, c, xcb_get_property(c, 0, root, atom, XCB_ATOM_PIXMAP, 0, 1));
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) != 4) return XCB_NONE;
  return static_cast<xcb_pixmap_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())));
}

// How the root window's pixels are laid out in a ZPixmap image.
struct PixelFormat {
  std::uint32_t masks[3];
  int bits_per_pixel;
  int scanline_pad;
  bool msb_first;
};

std::optional<PixelFormat> pixel_format(xcb_connection_t* c, const xcb_screen_t* screen) {
  PixelFormat f{};
  bool found_visual = false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && !found_visual; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
        return std::nullopt;
      }
      f.masks[0] = v.data->red_mask;
      f.masks[1] = v.data->green_mask;
      f.masks[2] = v.data->blue_mask;
      found_visual = true;
      break;
    }
  }
  if (!found_visual) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(c);
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth != screen->root_depth) continue;
    f.bits_per_pixel = it.data->bits_per_pixel;
    f.scanline_pad = it.data->scanline_pad;
  }
  f.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  if (f.bits_per_pixel != 16 && f.bits_per_pixel != 24 && f.bits_per_pixel != 32) return std::nullopt;
  return f;
}

std::uint32_t channel_bits(std::uint8_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint32_t v = bits >= 8 ? static_cast<std::uint32_t>(value) << (bits - 8) : value >> (8 - bits);
  return (v << shift) & mask;
}

// The image's rows in the server's ZPixmap layout.
std::vector<std::uint8_t> pack(const RgbImage& image, const PixelFormat& f, std::size_t* stride) {
  const std::size_t bytes_pp = static_cast<std::size_t>(f.bits_per_pixel) / 8;
  const std::size_t pad_bits = static_cast<std::size_t>(f.scanline_pad);
  *stride = ((image.width * f.bits_per_pixel + pad_bits - 1) / pad_bits) * pad_bits / 8;
  std::vector<std::uint8_t> out(*stride * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = &image.pixels[static_cast<std::size_t>(y) * image.width * 3];
    std::uint8_t* dst = &out[y * *stride];
    for (std::uint32_t x = 0; x < image.width; ++x, src += 3, dst += bytes_pp) {
      const std::uint32_t v = channel_bits(src[0], f.masks[0]) | channel_bits(src[1], f.masks[1]) |
                              channel_bits(src[2], f.masks[2]);
      for (std::size_t b = 0; b < bytes_pp; ++b) {
        const std::size_t byte = f.msb_first ? bytes_pp - 1 - b : b;
        dst[byte] = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
  }
  return out;
}

struct Area {
  std::int32_t x, y;
  std::uint32_t width, height;
};

// The whole server held for this client (no other client's request is handled)
// until end() or the end of the scope; there the release is also flushed out,
// since nothing after it may need the connection.
class ServerGrab {
 public:
  explicit ServerGrab(xcb_connection_t* c) : c_(c) { xcb_grab_server(c_); }
  ~ServerGrab() {
    if (!held_) return;
    xcb_ungrab_server(c_);
    xcb_flush(c_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;
  void end() {
    xcb_ungrab_server(c_);
    held_ = false;
  }

 private:
  xcb_connection_t* c_;
  bool held_ = true;
};

// A server-side resource (a pixmap, a graphics context) of this client, freed
// with its owner unless freed already or kept.
template <xcb_void_cookie_t (*Free)(xcb_connection_t*, std::uint32_t)>
class ServerResource {
 public:
  ServerResource(xcb_connection_t* c, std::uint32_t id) : c_(c), id_(id) {}
  ~ServerResource() {
    if (owned_) Free(c_, id_);
  }
  ServerResource(const ServerResource&) = delete;
  ServerResource& operator=(const ServerResource&) = delete;
  void free() {
    Free(c_, id_);
    owned_ = false;
  }
  void keep() { owned_ = false; }

 private:
  xcb_connection_t* c_;
  std::uint32_t id_;
  bool owned_ = true;
};

}  // namespace

std::vector<X11Monitor> x11_monitors(const char* display_name) {
  xcb_screen_t* screen = nullptr;
  XcbConnectionPtr c = connect(display_name, &screen);
  if (!c) return {};
  return read_monitors(c.get(), screen->root);
}

SetResult set_x11_root_wallpaper(const std::filesystem::path& file, DisplayScope scope,
                                 const char* display_name) {
  xcb_screen_t* screen = nullptr;
  XcbConnectionPtr conn = connect(display_name, &screen);
  if (!conn) {
    const char* name = display_name != nullptr ? display_name : std::getenv("DISPLAY");
    return err(failed(std::string("cannot open the X display ") +
                      (name != nullptr ? name : "(DISPLAY is not set)")));
  }
  xcb_connection_t* c = conn.get();
  const xcb_window_t root = screen->root;
  const auto format = pixel_format(c, screen);
  if (!format) return err(failed("the X display's root window has an unsupported pixel format"));

  // The monitors to paint, clipped to the screen; the whole screen without RandR.
  std::vector<X11Monitor> monitors = read_monitors(c, root);
  if (monitors.empty())
    monitors.push_back({"", 0, 0, screen->width_in_pixels, screen->height_in_pixels, true});
  if (scope == DisplayScope::MainDisplay) monitors = {monitors[main_monitor_index(monitors)]};
  std::vector<Area> areas;
  std::vector<ImageSize> boxes;
  for (const X11Monitor& m : monitors) {
    const std::int32_t x0 = std::max<std::int32_t>(m.x, 0), y0 = std::max<std::int32_t>(m.y, 0);
    const std::int32_t x1 =
        std::min<std::int32_t>(m.x + static_cast<std::int32_t>(m.width), screen->width_in_pixels);
    const std::int32_t y1 =
        std::min<std::int32_t>(m.y + static_cast<std::int32_t>(m.height), screen->height_in_pixels);
    if (x1 <= x0 || y1 <= y0) continue;
    // The picture is fitted to the whole monitor, then the part on screen drawn.
    areas.push_back({m.x, m.y, m.width, m.height});
    boxes.push_back({m.width, m.height});
  }
  if (areas.empty()) return err(failed("the X display has no monitor on its screen"));

  auto pictures = wallpaper_pictures(file, boxes);
  if (!pictures.ok()) return err(failed(pictures.error()));

  const std::uint32_t max_request = xcb_get_maximum_request_length(c) * 4u;
  ServerGrab grab(c);  // the properties' old and new values must not interleave with another setter
  const xcb_atom_t root_atom = intern(c, "_XROOTPMAP_ID");
  const xcb_atom_t esetroot_atom = intern(c, "ESETROOT_PMAP_ID");
  const xcb_pixmap_t old_root = pixmap_property(c, root, root_atom);
  const xcb_pixmap_t old_esetroot = pixmap_property(c, root, esetroot_atom);

  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  ServerResource<xcb_free_pixmap> owned_pixmap(c, pixmap);
  std::vector<xcb_void_cookie_t> cookies;
  cookies.push_back(xcb_create_pixmap_checked(c, screen->root_depth, pixmap, root, screen->width_in_pixels,
                                              screen->height_in_pixels));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  ServerResource<xcb_free_gc> owned_gc(c, gc);
  const std::uint32_t gc_values[] = {screen->black_pixel, 0};
  cookies.push_back(
      xcb_create_gc_checked(c, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gc_values));
  const xcb_rectangle_t whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  xcb_poly_fill_rectangle(c, pixmap, gc, 1, &whole);

  // What the other monitors showed stays: start from the old picture when it is still there.
  if (old_root != XCB_NONE) {
    const auto geometry = take_reply(xcb_get_geometry_reply, c, xcb_get_geometry(c, old_root));
    if (geometry && geometry->depth == screen->root_depth) {
      xcb_copy_area(c, old_root, pixmap, gc, 0, 0, 0, 0, std::min(geometry->width, screen->width_in_pixels),
                    std::min(geometry->height, screen->height_in_pixels));
    }
  }

  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Area& a = areas[i];
    const RgbImage& scaled = (*pictures)[i];
    std::size_t stride = 0;
    const std::vector<std::uint8_t> data = pack(scaled, *format, &stride);
    const std::size_t rows_per_request = std::max<std::size_t>(1, (max_request - 64) / stride);
    for (std::uint32_t y = 0; y < a.height; y += static_cast<std::uint32_t>(rows_per_request)) {
      const std::uint32_t rows =
          std::min<std::uint32_t>(static_cast<std::uint32_t>(rows_per_request), a.height - y);
      cookies.push_back(
          xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(a.width),
                                static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(a.x),
                                static_cast<std::int16_t>(a.y + y), 0, screen->root_depth,
                                static_cast<std::uint32_t>(stride * rows), &data[y * stride]));
    }
  }
  bool drawn = true;
  for (xcb_void_cookie_t cookie : cookies) {
    if (const XcbError e{xcb_request_check(c, cookie)}) drawn = false;
  }
  owned_gc.free();
  // Leaving now frees the pixmap and ends the grab.
  if (!drawn) return err(failed("the X server did not accept the wallpaper image"));

  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, root_atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, esetroot_atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(c, 0, root, 0, 0, 0, 0);
  // By the convention of these properties, equal values mean the pixmap was left
  // behind by a setter that kept it alive on purpose: free it now.
  if (old_root != XCB_NONE && old_root == old_esetroot) {
    const XcbError ignored{xcb_request_check(c, xcb_kill_client_checked(c, old_root))};
  }
  // Our connection ends now, the pixmap must outlive it.
  owned_pixmap.keep();
  xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  grab.end();
  // A round trip: everything above has been handled.
  (void)take_reply(xcb_get_input_focus_reply, c, xcb_get_input_focus(c));
  return Ok{};
}

}  // namespace orbilux::linux_wallpaper
