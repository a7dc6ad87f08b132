// Whole-process benchmark: the program beside a bare WebKitGTK window showing
// a static copy of the same page, each on a private Xvfb and D-Bus session,
// one after the other (PSS splits shared pages between the processes that map
// them, so nothing else of ours runs meanwhile). For each:
//   - time from exec to the first painted frame of the window and to the
//     frame the window settles on (the page's first rendered state), median
//     of several starts;
//   - PSS of the process tree 60 s after start with the window shown, then
//     30 s after a close request has hidden it;
//   - context switches per thread of the main process over 30 s of idling.
// The program starts with a state whose next change is a day away and whose
// picture is in the cache, so it idles without network.
// Figures only, never pass/fail:
//   orbilux_app_bench [--starts N] [--idle SECONDS] [--settings]
// --settings adds the bare window with each web-view setting alone, to show
// what each one saves.
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process_probe.h"
#include "wallpaper/linux/test_support.h"

extern char** environ;

namespace orbilux::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Subject {
  std::string label;
  std::vector<std::string> argv;
  std::string title;
  bool is_program = false;
};

struct StartTimes {
  double first_paint_ms = -1;
  double settled_ms = -1;
};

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

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Polls the window's pixels: the first non-uniform frame, then the last
// change before they stay the same for two seconds.
StartTimes measure_start(const Subject& s, const std::vector<std::string>& env, const std::string& display,
                         const fs::path& log) {
  StartTimes t;
  const auto t0 = Clock::now();
  const pid_t pid = spawn(s.argv, env, log);
  std::uint64_t last = 0;
  auto last_change = t0;
  std::uint32_t window = 0;
  while (ms_since(t0) < 30000) {
    if (window == 0) window = find_window(display, s.title);
    if (window != 0) {
      if (auto f = window_frame(display, window)) {
        if (!f->uniform && t.first_paint_ms < 0) t.first_paint_ms = ms_since(t0);
        if (f->digest != last) {
          last = f->digest;
          last_change = Clock::now();
        } else if (t.first_paint_ms >= 0 && std::chrono::duration<double>(Clock::now() - last_change).count() > 2) {
          break;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  t.settled_ms = std::chrono::duration<double, std::milli>(last_change - t0).count();
  stop(pid);
  return t;
}

struct IdleFigures {
  Memory shown;
  Memory hidden;
  std::size_t processes = 0;
  std::map<std::string, long> switches;  // per thread name over the window
};

IdleFigures measure_idle(const Subject& s, const std::vector<std::string>& env, const std::string& display,
                         const fs::path& log, int idle_secs) {
  IdleFigures f;
  const pid_t pid = spawn(s.argv, env, log);
  std::this_thread::sleep_for(std::chrono::seconds(idle_secs / 2));
  std::map<pid_t, ThreadSwitches> before;
  for (const auto& t : thread_switches(pid)) before[t.tid] = t;
  std::this_thread::sleep_for(std::chrono::seconds(idle_secs - idle_secs / 2));
  for (const auto& t : thread_switches(pid)) {
    const long base = before.count(t.tid) ? before[t.tid].switches : 0;
    const std::string name = t.tid == pid ? "main thread (" + t.name + ")" : t.name;
    f.switches[name] += t.switches - base;
  }
  auto tree = process_tree(pid);
  f.processes = tree.size();
  f.shown = memory_of(tree);
  request_close(display, find_window(display, s.title));
  std::this_thread::sleep_for(std::chrono::seconds(30));
  f.hidden = memory_of(process_tree(pid));
  stop(pid);
  return f;
}

std::vector<std::string> environment(const fs::path& home, const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" || name.rfind("XDG_", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("GDK_BACKEND=x11");
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  return env;
}

// A state whose picture is cached and whose next change is a day away.
void prepare_program_home(const fs::path& home) {
  const fs::path cache = home / "data" / "Orbilux" / "Wallpapers";
  fs::create_directories(cache);
  fs::create_directories(home / "config" / "Orbilux");
  const fs::path picture = cache / "heic0001a-bench.jpg";
  wallpaper_test::write_image(picture, wallpaper_test::TestImageFormat::Jpeg, 1920, 1080, [](int x, int y) {
    return wallpaper_test::Rgb{static_cast<std::uint8_t>(x / 8), static_cast<std::uint8_t>(y / 5), 120};
  });
  const long next = static_cast<long>(std::time(nullptr)) + 86400;
  std::ofstream(home / "config" / "Orbilux" / "state.json")
      << R"({"settings":{"frequency":"daily","displayScope":"allDisplays","isPaused":false},)"
      << R"("currentImage":{"id":"heic0001a","title":"Bench Galaxy","credit":"ESA/Hubble","dateCaptured":"2001",)"
      << R"("imageUrl":"https://cdn.esahubble.org/archives/images/large/heic0001a.jpg","fallbackImageUrl":null,)"
      << R"("detailsUrl":"https://esahubble.org/images/heic0001a/","width":1920,"height":1080},)"
      << R"("currentFilePath":")" << picture.string() << R"(","currentContentHash":null,)"
      << R"("nextChangeEpochSecs":)" << next
      << R"(,"nextPageNumber":2,"recentImageIds":["heic0001a"],"recentContentHashes":[]})";
}

// The page without its script, as a static page for the bare window.
fs::path prepare_static_page(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path ui = fs::path(ORBILUX_SOURCE_DIR) / "ui";
  for (const char* f : {"styles.css", "icon.png"}) fs::copy_file(ui / f, dir / f, fs::copy_options::overwrite_existing);
  std::ifstream in(ui / "index.html");
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto script = html.find("<script");
  if (script != std::string::npos) html.erase(script, html.find("</script>", script) + 9 - script);
  std::ofstream(dir / "index.html") << html;
  return dir / "index.html";
}

int run(int argc, char** argv) {
  int starts = 5;
  int idle = 60;
  bool settings = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--settings") == 0) settings = true;
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--starts") == 0) starts = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle") == 0) idle = std::atoi(argv[i + 1]);
  }
  wallpaper_test::TestSession::get();  // private session bus, keyfile GSettings
  char tmpl[] = "/tmp/orbilux-app-bench-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path page = prepare_static_page(root / "static");
  wallpaper_test::Xvfb xvfb(1280, 1024);

  const std::string page_uri = "file://" + page.string();
  std::vector<Subject> subjects = {
      {"bare window, WebKitGTK defaults", {ORBILUX_BARE_BINARY, page_uri}, "Bare", false},
      {"bare window, the program's settings",
       {ORBILUX_BARE_BINARY, page_uri, "--accel-never", "--document-viewer", "--no-page-cache"},
       "Bare",
       false},
      {"orbilux", {ORBILUX_APP_BINARY}, "Orbilux", true},
  };
  if (settings) {
    for (const char* option : {"--accel-never", "--document-viewer", "--no-page-cache", "--sandbox"}) {
      subjects.push_back({std::string("bare window, only ") + option, {ORBILUX_BARE_BINARY, page_uri, option},
                          "Bare", false});
    }
  }

  std::printf("whole-process benchmark: %d starts each, idle figures at %d s (hidden: 30 s later)\n", starts, idle);
  std::vector<std::pair<StartTimes, IdleFigures>> results;
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    const Subject& s = subjects[i];
    const fs::path home = root / ("home" + std::to_string(i));
    fs::create_directories(home);
    if (s.is_program) prepare_program_home(home);
    const auto env = environment(home, xvfb.display());
    std::vector<double> paint, settled;
    for (int k = 0; k < starts; ++k) {
      StartTimes t = measure_start(s, env, xvfb.display(), root / "log.txt");
      paint.push_back(t.first_paint_ms);
      settled.push_back(t.settled_ms);
    }
    std::sort(paint.begin(), paint.end());
    std::sort(settled.begin(), settled.end());
    StartTimes median{paint[paint.size() / 2], settled[settled.size() / 2]};
    IdleFigures f = measure_idle(s, env, xvfb.display(), root / "log.txt", idle);
    results.emplace_back(median, f);
  }

  const auto& ref = results.front();
  auto mib = [](long kib) { return kib / 1024.0; };
  std::printf("\n%-40s %9s %9s | %-18s | %-18s | %5s\n", "subject", "paint ms", "settled", "shown PSS / USS MiB",
              "hidden PSS / USS", "procs");
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    const auto& [t, f] = results[i];
    std::printf("%-40s %9.0f %9.0f | %8.1f / %7.1f | %8.1f / %7.1f | %5zu\n", subjects[i].label.c_str(),
                t.first_paint_ms, t.settled_ms, mib(f.shown.pss_kib), mib(f.shown.uss_kib), mib(f.hidden.pss_kib),
                mib(f.hidden.uss_kib), f.processes);
  }
  std::printf("\nratios to the bare window with WebKitGTK's defaults:\n");
  for (std::size_t i = 1; i < subjects.size(); ++i) {
    const auto& [t, f] = results[i];
    std::printf("%-40s settled %.2fx  PSS shown %.2fx  hidden %.2fx  USS shown %.2fx\n", subjects[i].label.c_str(),
                t.settled_ms / ref.first.settled_ms, double(f.shown.pss_kib) / ref.second.shown.pss_kib,
                double(f.hidden.pss_kib) / ref.second.hidden.pss_kib,
                double(f.shown.uss_kib) / ref.second.shown.uss_kib);
  }
  std::printf("\ncontext switches of each subject's main process over %d s of idling, by thread:\n", idle - idle / 2);
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    std::printf("  %s:", subjects[i].label.c_str());
    for (const auto& [name, n] : results[i].second.switches) {
      if (n > 0) std::printf(" %s=%ld", name.c_str(), n);
    }
    std::printf("\n");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

}  // namespace
}  // namespace orbilux::bench

int main(int argc, char** argv) { return orbilux::bench::run(argc, argv); }
