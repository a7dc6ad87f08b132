/*
 * Reads /proc to map a process tree, total its memory and count each thread's context switches,
 * and talks to an X server over xcb to find a viewable top-level window by title, read its pixels
 * and send it a close request. Each X function opens its own connection and closes it on return,
 * so the calls share no state and need no order. A process that ends mid-read yields empty text
 * from read_proc, so it adds nothing rather than throwing.
 */
#include "process_probe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "test_files.h"
#include "wallpaper/linux/test_support.h"
#include "wallpaper/linux/xcb_handles.h"

namespace orbilux::bench {

namespace {

// A /proc file of a process that may end while it is read: empty once it has
// (the read then fails with ESRCH).
std::string read_proc(const std::string& path) {
  try {
    return testing::read_file(path);
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The parent of `pid` from /proc/PID/stat (field 4, after the name in parentheses).
pid_t parent_of(pid_t pid) {
  const std::string stat = read_proc("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' ends the name, which may itself hold spaces or ')'; "123 (a b) S 1 …" leaves "S 1
  // …" after skipping ") ", giving 1, and an empty read gives 0.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

using wallpaper_test::XConnection;

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Skips non-numeric entries such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // One snapshot of every parent link; a process started after this scan is not found.
    parents[pid] = parent_of(pid);
  }
  std::vector<pid_t> tree{root};
  // Breadth-first over a vector that grows while it is walked, hence the index rather than an
  // iterator; the root is always included, even once it has ended.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parents) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

Memory memory_of(const std::vector<pid_t>& pids) {
  Memory total;
  for (pid_t pid : pids) {
    // "Key:   value kB" lines after the first, which names the range.
    std::istringstream in(read_proc("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string key;
      long value = 0;
      // The header line that names the range fails the numeric read and is skipped.
      if (!(fields >> key >> value)) continue;
      if (key == "Pss:") total.pss_kib += value;
      // USS is private clean plus private dirty, so it is never below private dirty.
      if (key == "Private_Clean:" || key == "Private_Dirty:") total.uss_kib += value;
      if (key == "Private_Dirty:") total.private_dirty_kib += value;
    }
  }
  return total;
}

std::vector<ThreadSwitches> thread_switches(pid_t pid) {
  std::vector<ThreadSwitches> out;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  // With an error code, an ended process gives no threads instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    ThreadSwitches t;
    t.pid = pid;
    t.tid = std::stoi(entry.path().filename().string());
    t.name = read_proc(entry.path().string() + "/comm");
    if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    std::istringstream status(read_proc(entry.path().string() + "/status"));
    std::string line;
    while (std::getline(status, line)) {
      // `switches` sums both kinds while `voluntary` keeps only the voluntary one: 40 voluntary
      // and 3 nonvoluntary give 43 and 40.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        t.switches += std::stol(line.substr(line.find(':') + 1));
      }
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        t.voluntary = std::stol(line.substr(line.find(':') + 1));
      }
    }
    out.push_back(t);
  }
  return out;
}

std::vector<ThreadSwitches> tree_thread_switches(pid_t root) {
  std::vector<ThreadSwitches> out;
  for (pid_t pid : process_tree(root)) {
    std::string name = read_proc("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    for (ThreadSwitches& t : thread_switches(pid)) {
      t.process = name;
      out.push_back(std::move(t));
    }
  }
  return out;
}

std::uint32_t find_window(const std::string& display, const std::string& title) {
  XConnection x(display);
  if (!x.ok()) return 0;
  std::uint32_t found = 0;
  const XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root()), nullptr));
  if (tree == nullptr) return 0;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()) && found == 0; ++i) {
    const XcbReply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    const bool match =
        name != nullptr &&
        std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(name.get()))) == title;
    if (!match) continue;
    const XcbReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, children[i]), nullptr));
    // An unmapped window with the same title is passed over; the first viewable match wins.
    if (attrs != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE) found = children[i];
  }
  return found;
}

std::optional<Frame> window_frame(const std::string& display, std::uint32_t window) {
  XConnection x(display);
  if (!x.ok()) return std::nullopt;
  const XcbReply<xcb_get_geometry_reply_t> geo(
      xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr));
  if (geo == nullptr) return std::nullopt;
  // The whole window in Z-pixmap form with every plane.
  const XcbReply<xcb_get_image_reply_t> img(xcb_get_image_reply(
      x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geo->width, geo->height, ~0u),
      nullptr));
  if (img == nullptr) return std::nullopt;
  const std::uint8_t* p = xcb_get_image_data(img.get());
  const int n = xcb_get_image_data_length(img.get());
  Frame f;
  // FNV-1a over every byte of the image, so equal pixel data gives an equal digest.
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) {
    h = (h ^ p[i]) * 1099511628211ull;
    // Each byte is compared with the same byte of the first 4-byte pixel, the fourth byte of each
    // pixel excepted: byte 6 is checked against byte 2. Any difference clears `uniform`.
    if (i >= 4 && (i & 3) != 3 && p[i] != p[i & 3]) f.uniform = false;
  }
  f.digest = h;
  return f;
}

void request_close(const std::string& display, std::uint32_t window) {
  XConnection x(display);
  if (!x.ok()) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  // WM_DELETE_WINDOW carried in a WM_PROTOCOLS client message, with format 32 so that data32 holds
  // the atom and the timestamp.
  ev.type = x.atom("WM_PROTOCOLS");
  ev.data.data32[0] = x.atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // An empty event mask sends the event to the client that created the window.
  xcb_send_event(x.c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  // A round trip before the connection closes: a request still unread when
  // the server sees the hang-up is dropped with the connection, and the
  // window would never hear of the close.
  const XcbReply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
}

}  // namespace orbilux::bench
