// Whole-process benchmark: the program beside a bare GTK 3 + WebKitGTK 4.1
// window that is not ours (bare_webview.cpp) with the program's web-view
// settings, showing a static copy of the page in the same idle state. Each on
// a private Xvfb and D-Bus session; the two are started in turn within each
// round (interleaved), never side by side, so that neither competes with the
// other for the processor. The figures of each run cover the whole process
// tree (the UI process, its web and network processes):
//   - time from exec to the first frame with page content (not one colour);
//   - wake-ups (voluntary context switches) per process and per thread over
//     an idle stretch with the window shown, then, after a close request has
//     hidden it, over an idle stretch hidden;
//   - private dirty memory (steady to ±0.1 MiB) and PSS (which moves with
//     whatever else maps the same libraries) at the end of each stretch.
// The page's idle states: "image" (a cached picture shown, next change a day
// away), "empty" (no picture, manual changes) and "error" (no picture, the
// archive unreachable). Every subject gets https_proxy at a closed loopback
// port, so nothing leaves the machine and every fetch fails at once; a
// stand-in tray host, so that a close request hides the program's window.
// Figures only, never pass/fail; ratios are the program's over the bare
// window's, paired within a round:
//   orbilux_app_bench [--rounds N] [--settle SECONDS] [--idle SECONDS] [--hidden SECONDS]
//                     [--states image,empty,error] [--program PATH] [--baseline PATH]
//                     [--defaults] [--starts]
// Defaults: 2 rounds, 125 s to settle after exec, 30 s shown, 28 s hidden;
// about 40 minutes for the three states. The program's page settles later
// than the bare window's static copy: its script engine collects the start-up
// garbage about 11 s and again about 100 s after load, and each collection's
// helper threads and the heap scavenger wake for 20 s more; after that the
// stretches measure the program at rest.
// --program measures another build of the program; --baseline adds one more
// (an earlier build, for a before/after in the same rounds); --defaults adds a
// bare window with WebKitGTK's defaults; --starts measures only exec -> first
// page content, each start ended there (many rounds in a few minutes).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cache/preview.h"
#include "image/image_decoder.h"
#include "process_probe.h"
#include "sni_watcher.h"
#include "wallpaper/linux/test_support.h"

extern char** environ;

namespace orbilux::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

enum class IdleState { Image, Empty, Error };

const char* state_name(IdleState s) {
  switch (s) {
    case IdleState::Image:
      return "image";
    case IdleState::Empty:
      return "empty";
    case IdleState::Error:
      return "error";
  }
  return "?";
}

struct Subject {
  std::string label;
  std::vector<std::string> argv;
  std::string title;
  bool is_program = false;
};

// Wake-ups over one stretch, by process name and by "process/thread" name.
struct Wakeups {
  std::map<std::string, long> by_process;
  std::map<std::string, long> by_thread;
  long total = 0;
};

struct RunFigures {
  double first_content_ms = -1;
  Wakeups shown;
  Wakeups hidden;
  Memory shown_memory;
  Memory hidden_memory;
  std::map<std::string, Memory> shown_by_process;  // by process name
  std::map<std::string, Memory> hidden_by_process;
};

std::map<std::string, Memory> memory_by_process(pid_t root) {
  std::map<std::string, Memory> out;
  for (pid_t pid : process_tree(root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    const Memory m = memory_of({pid});
    Memory& sum = out[pid == root ? std::string("UI process") : name];
    sum.pss_kib += m.pss_kib;
    sum.uss_kib += m.uss_kib;
    sum.private_dirty_kib += m.private_dirty_kib;
  }
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends the subject and waits until its whole tree has gone, then a moment
// more: web and network processes still exiting, or their pages being freed,
// would otherwise slow the start of the next subject.
void stop(pid_t pid) {
  const std::vector<pid_t> tree = process_tree(pid);
  kill(pid, SIGTERM);
  bool ended = false;
  for (int i = 0; i < 50 && !ended; ++i) {
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (pid_t child : tree) {
    if (child == pid) continue;
    for (int i = 0; i < 50 && kill(child, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (kill(child, 0) == 0) kill(child, SIGKILL);  // it outlived its parent by 5 s
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Voluntary switches of every thread of the tree over `seconds`, sampled every
// 50 ms: a thread that starts within the stretch counts from 0, and one that
// ends within it (WebKit's heap scavenger lives for about ten seconds after each
// burst of work) counts up to its last sample instead of being lost.
Wakeups count_wakeups(pid_t root, int seconds) {
  struct Seen {
    long first = 0;
    long last = 0;
    std::string process;
    std::string thread;
  };
  std::map<pid_t, Seen> seen;
  const auto sample = [&](bool at_start) {
    for (const auto& t : tree_thread_switches(root)) {
      auto [it, inserted] = seen.try_emplace(t.tid);
      if (inserted) {
        it->second.first = at_start ? t.voluntary : 0;
        it->second.process = t.process;
        it->second.thread = t.tid == t.pid ? "main" : t.name;
      }
      it->second.last = std::max(it->second.last, t.voluntary);
    }
  };
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  sample(true);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sample(false);
  }
  Wakeups w;
  for (const auto& [tid, t] : seen) {
    const long n = t.last - t.first;
    if (n <= 0) continue;
    w.by_process[t.process] += n;
    w.by_thread[t.process + "/" + t.thread] += n;
    w.total += n;
  }
  return w;
}

// One start of a subject: first content, then the idle stretches.
RunFigures measure_run(const Subject& s, const std::vector<std::string>& env, const std::string& display,
                       const fs::path& log, int settle_secs, int idle_secs, int hidden_secs,
                       bool starts_only) {
  RunFigures f;
  const auto t0 = Clock::now();
  const pid_t pid = spawn(s.argv, env, log);
  std::uint32_t window = 0;
  while (ms_since(t0) < 30000) {
    if (window == 0) window = find_window(display, s.title);
    if (window != 0) {
      if (auto frame = window_frame(display, window); frame && !frame->uniform) {
        f.first_content_ms = ms_since(t0);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  if (starts_only) {
    stop(pid);
    return f;
  }
  const auto settled = t0 + std::chrono::seconds(settle_secs);
  if (Clock::now() < settled) std::this_thread::sleep_until(settled);
  f.shown = count_wakeups(pid, idle_secs);
  f.shown_memory = memory_of(process_tree(pid));
  f.shown_by_process = memory_by_process(pid);
  request_close(display, window != 0 ? window : find_window(display, s.title));
  std::this_thread::sleep_for(std::chrono::seconds(10));  // let hiding settle
  f.hidden = count_wakeups(pid, hidden_secs);
  f.hidden_memory = memory_of(process_tree(pid));
  f.hidden_by_process = memory_by_process(pid);
  stop(pid);
  return f;
}

std::vector<std::string> environment(const fs::path& home, const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" || name.rfind("XDG_", 0) == 0 ||
        lower.find("proxy") != std::string::npos) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("GDK_BACKEND=x11");
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  // Port 9 (discard) on loopback: nothing listens, so every request fails at
  // once and no traffic leaves the machine.
  env.push_back("https_proxy=http://127.0.0.1:9");
  env.push_back("http_proxy=http://127.0.0.1:9");
  return env;
}

fs::path write_picture(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path picture = dir / "heic0001a-bench.jpg";
  wallpaper_test::write_image(picture, wallpaper_test::TestImageFormat::Jpeg, 1920, 1080, [](int x, int y) {
    return wallpaper_test::Rgb{static_cast<std::uint8_t>(x / 8), static_cast<std::uint8_t>(y / 5), 120};
  });
  return picture;
}

// The program's home for one idle state (a fresh one per run: the web view's
// caches start empty, as the bare window's do).
void prepare_program_home(const fs::path& home, IdleState state) {
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::create_directories(home / "config" / "Orbilux");
  std::ofstream out(home / "config" / "Orbilux" / "state.json");
  switch (state) {
    case IdleState::Image: {
      const fs::path picture = write_picture(home / "data" / "Orbilux" / "Wallpapers");
      const long next = static_cast<long>(std::time(nullptr)) + 86400;
      out << R"({"settings":{"frequency":"daily","displayScope":"allDisplays","isPaused":false},)"
          << R"("currentImage":{"id":"heic0001a","title":"Bench Galaxy","credit":"ESA/Hubble","dateCaptured":"2001",)"
          << R"("imageUrl":"https://cdn.esahubble.org/archives/images/large/heic0001a.jpg","fallbackImageUrl":null,)"
          << R"("detailsUrl":"https://esahubble.org/images/heic0001a/","width":1920,"height":1080},)"
          << R"("currentFilePath":")" << picture.string() << R"(","currentContentHash":null,)"
          << R"("nextChangeEpochSecs":)" << next
          << R"(,"nextPageNumber":2,"recentImageIds":["heic0001a"],"recentContentHashes":[]})";
      break;
    }
    case IdleState::Empty:
      out << R"({"settings":{"frequency":"manual","displayScope":"allDisplays","isPaused":false},)"
          << R"("currentImage":null,"currentFilePath":null,"currentContentHash":null,"nextChangeEpochSecs":null,)"
          << R"("nextPageNumber":1,"recentImageIds":[],"recentContentHashes":[]})";
      break;
    case IdleState::Error:
      // No picture and the default schedule: the first check fetches at once and fails.
      out << R"({"settings":{"frequency":"hourly","displayScope":"allDisplays","isPaused":false},)"
          << R"("currentImage":null,"currentFilePath":null,"currentContentHash":null,"nextChangeEpochSecs":null,)"
          << R"("nextPageNumber":1,"recentImageIds":[],"recentContentHashes":[]})";
      break;
  }
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

// The page without its script, showing what the program's page shows in
// `state`: the same markup, style sheet and, for "image", the same preview.
fs::path prepare_static_page(const fs::path& dir, IdleState state, const fs::path& picture) {
  fs::create_directories(dir);
  const fs::path ui = fs::path(ORBILUX_SOURCE_DIR) / "ui";
  for (const char* f : {"styles.css", "icon.png"})
    fs::copy_file(ui / f, dir / f, fs::copy_options::overwrite_existing);
  std::ifstream in(ui / "index.html");
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto script = html.find("<script");
  if (script != std::string::npos) html.erase(script, html.find("</script>", script) + 9 - script);
  switch (state) {
    case IdleState::Image: {
      std::ifstream pin(picture, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(pin)),
                                            std::istreambuf_iterator<char>());
      PreviewBuilder preview;
      std::string url;
      if (decode_jpeg(bytes, preview)) url = preview.data_url().value_or("");
      replace_once(html, R"(<img id="previewImg" alt="Current Hubble wallpaper" hidden />)",
                   R"(<img id="previewImg" alt="Current Hubble wallpaper" src=")" + url + R"(" />)");
      replace_once(html, R"(id="previewPlaceholder")", R"(id="previewPlaceholder" hidden)");
      replace_once(html, ">Hubble Space Telescope<", ">Bench Galaxy<");
      replace_once(html, R"(id="creditRow" hidden>)", R"(id="creditRow">Credit: ESA/Hubble)");
      replace_once(html, R"(id="metaActions" hidden)", R"(id="metaActions")");
      replace_once(html, ">Scheduled every hour<", ">Next change in 24 hr<");
      break;
    }
    case IdleState::Empty:
      replace_once(html, ">Scheduled every hour<", ">Auto-change is off<");
      break;
    case IdleState::Error:
      replace_once(html, R"(id="errorBanner" hidden>)", R"(id="errorBanner">)");
      replace_once(html, R"(<p id="errorText"></p>)",
                   R"(<p id="errorText">Network error: could not connect</p>)");
      replace_once(html, ">Scheduled every hour<", ">Changing shortly\u2026<");
      break;
  }
  std::ofstream(dir / "index.html") << html;
  return dir / "index.html";
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

std::string min_median(const std::vector<double>& v, const char* format) {
  char a[32], b[32];
  std::snprintf(a, sizeof a, format, minimum(v));
  std::snprintf(b, sizeof b, format, median(v));
  return std::string(a) + " / " + b;
}

struct Figure {
  const char* name;
  double (*get)(const RunFigures&);
  const char* format;
};

double per_minute(const Wakeups& w, int secs) { return secs > 0 ? w.total * 60.0 / secs : 0; }

int run(int argc, char** argv) {
  int rounds = 2;
  int idle = 30;
  int hidden = 28;
  int settle = 125;
  bool defaults = false;
  bool starts_only = false;
  std::string program = ORBILUX_APP_BINARY;
  std::string baseline;
  std::vector<IdleState> states = {IdleState::Image, IdleState::Empty, IdleState::Error};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--starts") {
      starts_only = true;
    } else if (a == "--defaults") {
      defaults = true;
    } else if (a == "--rounds" && has_value) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--idle" && has_value) {
      idle = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--settle" && has_value) {
      settle = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--hidden" && has_value) {
      hidden = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--program" && has_value) {
      program = argv[++i];
    } else if (a == "--baseline" && has_value) {
      baseline = argv[++i];
    } else if (a == "--states" && has_value) {
      states.clear();
      std::stringstream list(argv[++i]);
      std::string name;
      while (std::getline(list, name, ',')) {
        if (name == "image") states.push_back(IdleState::Image);
        if (name == "empty") states.push_back(IdleState::Empty);
        if (name == "error") states.push_back(IdleState::Error);
      }
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
      return 2;
    }
  }
  wallpaper_test::TestSession::get();  // private session bus, keyfile GSettings
  // A tray host on that bus: without one the program minimises its window on
  // a close request instead of hiding it.
  testing::SniWatcher tray_host;
  char tmpl[] = "/tmp/orbilux-app-bench-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path picture = write_picture(root / "picture");
  wallpaper_test::Xvfb xvfb(1280, 1024);

  std::printf(
      "whole-process benchmark: %d interleaved rounds per state; after %d s, %d s shown idle, "
      "then %d s hidden idle (10 s after the close request)\n",
      rounds, settle, idle, hidden);
  std::printf("program: %s\n", program.c_str());
  if (!baseline.empty()) std::printf("baseline: %s\n", baseline.c_str());

  const Figure figures[] = {
      {"exec -> first page content, ms", [](const RunFigures& f) { return f.first_content_ms; }, "%.0f"},
      {"private dirty, shown, MiB",
       [](const RunFigures& f) { return f.shown_memory.private_dirty_kib / 1024.0; }, "%.1f"},
      {"PSS, shown, MiB", [](const RunFigures& f) { return f.shown_memory.pss_kib / 1024.0; }, "%.1f"},
      {"private dirty, hidden, MiB",
       [](const RunFigures& f) { return f.hidden_memory.private_dirty_kib / 1024.0; }, "%.1f"},
      {"PSS, hidden, MiB", [](const RunFigures& f) { return f.hidden_memory.pss_kib / 1024.0; }, "%.1f"},
  };

  for (IdleState state : states) {
    const fs::path page =
        prepare_static_page(root / ("static-" + std::string(state_name(state))), state, picture);
    const std::string page_uri = "file://" + page.string();
    std::vector<Subject> subjects = {
        {"bare window, the program's settings",
         {ORBILUX_BARE_BINARY, page_uri, "--accel-never", "--document-viewer", "--no-page-cache"},
         "Bare",
         false},
        {"orbilux", {program}, "Orbilux", true},
    };
    if (!baseline.empty()) subjects.push_back({"baseline", {baseline}, "Orbilux", true});
    if (defaults)
      subjects.push_back({"bare window, WebKitGTK defaults", {ORBILUX_BARE_BINARY, page_uri}, "Bare", false});

    std::vector<std::vector<RunFigures>> runs(subjects.size());
    for (int r = 0; r < rounds; ++r) {
      // Each round starts with the next subject, so that none always runs
      // first or right after the same one.
      for (std::size_t k = 0; k < subjects.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(r)) % subjects.size();
        const fs::path home = root / ("home" + std::to_string(i));
        if (subjects[i].is_program) {
          prepare_program_home(home, state);
        } else {
          std::error_code ec;
          fs::remove_all(home, ec);
          fs::create_directories(home);
        }
        runs[i].push_back(measure_run(subjects[i], environment(home, xvfb.display()), xvfb.display(),
                                      root / "log.txt", settle, idle, hidden, starts_only));
      }
    }

    std::printf(
        "\n== idle state \"%s\" (min / median of %d runs; ratio: the program's over the bare window's in "
        "the same round, min / median)\n",
        state_name(state), rounds);
    std::printf("%-34s", "figure");
    for (const auto& s : subjects) std::printf(" | %-16s", s.label.substr(0, 16).c_str());
    for (std::size_t i = 1; i < subjects.size(); ++i)
      std::printf(" | ratio %-5s", subjects[i].label.substr(0, 5).c_str());
    std::printf("\n");
    auto row = [&](const char* name, auto get, const char* format) {
      std::printf("%-34s", name);
      std::vector<std::vector<double>> values(subjects.size());
      for (std::size_t i = 0; i < subjects.size(); ++i) {
        for (const auto& f : runs[i]) values[i].push_back(get(f));
        std::printf(" | %-16s", min_median(values[i], format).c_str());
      }
      for (std::size_t i = 1; i < subjects.size(); ++i) {
        std::vector<double> ratios;
        for (std::size_t k = 0; k < values[0].size(); ++k) {
          if (values[0][k] > 0) ratios.push_back(values[i][k] / values[0][k]);
        }
        std::printf(" | %-11s", min_median(ratios, "%.2f").c_str());
      }
      std::printf("\n");
    };
    if (starts_only) {
      row(figures[0].name, figures[0].get, figures[0].format);
      continue;
    }
    for (const Figure& fig : figures) row(fig.name, fig.get, fig.format);
    row(
        "wake-ups per minute, shown", [&](const RunFigures& f) { return per_minute(f.shown, idle); }, "%.0f");
    row(
        "wake-ups per minute, hidden", [&](const RunFigures& f) { return per_minute(f.hidden, hidden); },
        "%.0f");
    for (const char* process : {"UI process", "WebKitWebProces", "WebKitNetworkPr"}) {
      for (bool shown : {true, false}) {
        const std::string name =
            std::string("  ") + process + " private dirty, " + (shown ? "shown" : "hidden");
        row(
            name.c_str(),
            [&](const RunFigures& f) {
              const auto& by = shown ? f.shown_by_process : f.hidden_by_process;
              const auto it = by.find(process);
              return it != by.end() ? it->second.private_dirty_kib / 1024.0 : 0.0;
            },
            "%.1f");
      }
    }
    for (const char* process : {"WebKitWebProces", "WebKitNetworkPr"}) {
      for (bool shown : {true, false}) {
        const std::string name =
            std::string(process == std::string("WebKitWebProces") ? "  web" : "  network") + " process, " +
            (shown ? "shown" : "hidden");
        row(
            name.c_str(),
            [&](const RunFigures& f) {
              const Wakeups& w = shown ? f.shown : f.hidden;
              const auto it = w.by_process.find(process);
              return (it != w.by_process.end() ? it->second : 0) * 60.0 / (shown ? idle : hidden);
            },
            "%.0f");
      }
    }
    // Which threads woke, summed over the rounds, so that a source can be named.
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      for (bool shown : {true, false}) {
        std::map<std::string, long> sum;
        for (const auto& f : runs[i]) {
          for (const auto& [name, n] : (shown ? f.shown : f.hidden).by_thread) sum[name] += n;
        }
        std::vector<std::pair<long, std::string>> top;
        for (const auto& [name, n] : sum) top.emplace_back(n, name);
        std::sort(top.rbegin(), top.rend());
        std::printf("  %s, %s, wake-ups by thread over %d runs:", subjects[i].label.c_str(),
                    shown ? "shown" : "hidden", rounds);
        for (std::size_t k = 0; k < top.size() && k < 8; ++k)
          std::printf(" %s=%ld", top[k].second.c_str(), top[k].first);
        std::printf("\n");
      }
    }
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

}  // namespace
}  // namespace orbilux::bench

int main(int argc, char** argv) { return orbilux::bench::run(argc, argv); }
