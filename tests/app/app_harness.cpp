/*
 * Runs the built program end to end under Linux for tests. AppEnvironment makes a private home
 * folder, an Xvfb display of the requested size and a TestArchive answering for the remote hosts,
 * then builds the environment every child receives. ChildProcess spawns a program with its output
 * redirected into the logs folder and reaps it. WebDriver starts WebKitWebDriver, opens a session
 * that launches the program with --automation, and sends it commands over HTTP with libcurl.
 * LoopbackHttpServer serves a page from outside the program, while the X11 helpers inspect windows
 * through xcb and process relations come from /proc. AppEnvironment must exist first, because
 * WebDriver and WindowManager take their environment and display from it.
 */
#include "app_harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "orbilux/build_config.h"
#include "platform/curl_handles.h"
#include "test_content.h"
#include "util/base64.h"
#include "wallpaper/linux/xcb_handles.h"

// The test process's own environment, which `environment()` copies as its starting point.
extern char** environ;

namespace orbilux::app_test {

// The path the build system wrote into ORBILUX_APP_BINARY.
std::filesystem::path app_binary() { return ORBILUX_APP_BINARY; }

namespace {

// A TCP port on loopback that nothing listens on at the moment.
int free_port() {
  // The zero-initialised sin_port makes bind let the kernel choose a port, and getsockname reads
  // the choice back. The socket is closed before returning so that WebKitWebDriver can bind the
  // same port.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  const int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// libcurl's write callback: appends each chunk to the std::string passed as WRITEDATA and reports
// all size*n bytes taken. A smaller count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One HTTP exchange with the driver; nullopt when it cannot be reached.
std::optional<std::pair<long, std::string>> http(const std::string& method, const std::string& url,
                                                 const std::string& body, long timeout_secs) {
  const CurlSlistPtr headers(curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
  const CurlEasyPtr easy(curl_easy_init());
  CURL* curl = easy.get();
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // CUSTOMREQUEST sets the verb; only non-GET requests carry the JSON body.
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_secs);
  // Keeps the timeout from relying on signals, which libcurl needs when it is used outside the
  // main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Any HTTP status, errors included, counts as reached; only a transport failure, such as a
  // refused connection or a timeout, gives nullopt.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) return std::nullopt;
  return std::make_pair(status, answer);
}

}  // namespace

// Reads each /proc/<pid>/task/<tid>/children file, which lists pids separated by spaces. The `end
// > pos` test skips the empty piece after a trailing space. A process that is gone leaves `ec` set
// and the loop empty, so the result is an empty list.
std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> out;
  // Each thread lists the children it started (or, for a subreaper, was given).
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
    const std::string text = testing::read_file(task.path() / "children");
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find(' ', pos);
      if (end == std::string::npos) end = text.size();
      if (end > pos) out.push_back(static_cast<pid_t>(std::stol(text.substr(pos, end - pos))));
      pos = end + 1;
    }
  }
  return out;
}

// An empty path when the process is gone or its link cannot be read.
std::filesystem::path process_executable(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
}

// Only direct children are searched, matched by the executable's file name.
std::vector<pid_t> web_processes(pid_t app) {
  std::vector<pid_t> out;
  for (pid_t child : child_processes(app)) {
    if (process_executable(child).filename() == "WebKitWebProcess") out.push_back(child);
  }
  return out;
}

// --- ChildProcess -------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::filesystem::path& log_dir, const std::string& name)
    : out_(log_dir / (name + ".out")), err_(log_dir / (name + ".err")) {
  // Standard input comes from /dev/null; stdout and stderr go to <name>.out and <name>.err in the
  // log folder, truncated on each start.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // posix_spawn takes char* const[]; the strings are not written and outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // posix_spawnp searches PATH when argv[0] has no slash. The child gets only `env`, not the
  // test's environment.
  const int rc = posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an errno value rather than setting errno, hence strerror(rc).
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

// A graceful SIGTERM gets five seconds before SIGKILL; a child that has already been reaped is
// left alone.
ChildProcess::~ChildProcess() {
  if (!running()) return;
  kill(pid_, SIGTERM);
  if (!wait_exit(5s)) {
    kill(pid_, SIGKILL);
    wait_exit(5s);
  }
}

// Polls `running` until it reports false or the timeout passes; the result stays empty while the
// child still runs.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  eventually([&] { return !running(); }, timeout);
  return exit_code_;
}

// Once the child is reaped its code is cached in exit_code_, so waitpid is never called again on
// the reused pid. A signal death is reported as 128 plus the signal number, as a shell does
// (SIGTERM, 15, gives 143). A waitpid error is recorded as -1.
bool ChildProcess::running() {
  if (exit_code_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    exit_code_ = -1;
  }
  return false;
}

// Read on each call, so the text grows while the child is running.
std::string ChildProcess::stdout_text() const { return testing::read_file(out_); }
std::string ChildProcess::stderr_text() const { return testing::read_file(err_); }

// --- AppEnvironment ---------------------------------------------------------------

std::string update_host() {
  const std::string endpoint = build::UPDATE_ENDPOINT;
  const std::size_t start = endpoint.find("://") + 3;
  return endpoint.substr(start, endpoint.find_first_of(":/", start) - start);
}

AppEnvironment::AppEnvironment(int screen_width, int screen_height) {
  wallpaper_test::TestSession::get();  // the private session bus and keyfile GSettings
  for (const char* sub : {"config", "data", "cache", "logs"})
    std::filesystem::create_directories(dir() / sub);
  xvfb_ = std::make_unique<wallpaper_test::Xvfb>(screen_width, screen_height);
  archive_ = std::make_unique<testing::TestArchive>(dir(), std::vector<std::string>{update_host()});
}

// keep_if_failed must run while archive_ still exists, because it reads the archive's request log.
AppEnvironment::~AppEnvironment() {
  keep_if_failed();
  archive_.reset();
  xvfb_.reset();
}

// Does nothing unless ORBILUX_APP_TEST_KEEP_FAILED is set and non-empty and the current test has
// failed. The copy lands in <suite>.<test>-<pid>-<folder name> under that path. Errors during
// copying are swallowed through error codes so teardown can finish.
void AppEnvironment::keep_if_failed() {
  const char* keep = std::getenv("ORBILUX_APP_TEST_KEEP_FAILED");
  if (keep == nullptr || *keep == '\0' || !::testing::Test::HasFailure()) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name =
      test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "test";
  const std::filesystem::path to =
      std::filesystem::path(keep) / (name + "-" + std::to_string(getpid()) + "-" + dir().filename().string());
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  // What the program asked of the archive, in order.
  std::string requests;
  for (const std::string& head : archive_->request_heads()) requests += head + "\n";
  std::ofstream(to / "archive-requests.txt") << requests;
  // The logs, the state file and the rest of the test's folder; sockets and
  // other special files are left behind.
  for (auto it = std::filesystem::recursive_directory_iterator(dir(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Mirrors each entry at the same relative path below the destination.
    const std::filesystem::path target = to / std::filesystem::relative(it->path(), dir());
    std::error_code copy_ec;
    if (it->is_directory(copy_ec)) {
      std::filesystem::create_directories(target, copy_ec);
    } else if (it->is_regular_file(copy_ec)) {
      std::filesystem::copy_file(it->path(), target, std::filesystem::copy_options::overwrite_existing,
                                 copy_ec);
    }
  }
  std::fprintf(stderr, "kept the failed test's folder in %s\n", to.c_str());
}

// Starts from the test's own environment and drops the Wayland and desktop-session variables, then
// points DISPLAY, GDK_BACKEND, HOME and the XDG folders at this environment. Overrides come last:
// a value replaces the variable, and an empty optional removes it. The std::map keeps each name
// once and returns the entries in sorted order.
std::vector<std::string> AppEnvironment::environment() const {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const char* name : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_TYPE"}) {
    vars.erase(name);
  }
  vars["DISPLAY"] = display();
  vars["GDK_BACKEND"] = "x11";
  vars["HOME"] = dir().string();
  vars["XDG_CONFIG_HOME"] = (dir() / "config").string();
  vars["XDG_DATA_HOME"] = (dir() / "data").string();
  vars["XDG_CACHE_HOME"] = (dir() / "cache").string();
  vars["ORBILUX_TEST_CA_FILE"] = archive_->ca_file().string();
  const std::string target = ":127.0.0.1:" + std::to_string(archive_->port());
  vars["ORBILUX_TEST_CONNECT_TO"] = std::string(build::ARCHIVE_SITE_HOST) + ":443" + target + "," +
                                    std::string(build::ARCHIVE_IMAGE_HOST) + ":443" + target + "," +
                                    update_host() + ":443" + target;
  for (const auto& [name, value] : overrides_) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// Every listing page from 1 to 25 lists only this id, whichever page is requested. Its details
// offer a "large" size, served as a real 1920×1080 JPEG filled with `colour`.
void AppEnvironment::serve_solid_image(const std::string& id, Rgb colour) {
  for (std::uint32_t page = 1; page <= 25; ++page) {
    archive_->set(
        testing::listing_path(page),
        testing::ArchiveResponse::ok(testing::listing_page({{id, "Galaxy " + id, 6000, 3375, ""}})));
  }
  const auto file = dir() / (id + ".jpg");
  wallpaper_test::write_image(file, wallpaper_test::TestImageFormat::Jpeg, 1920, 1080,
                              [&](int, int) { return colour; });
  archive_->set(testing::details_path(id),
                testing::ArchiveResponse::ok(testing::details_page(id, {"large"})));
  archive_->set(testing::image_path("large", id),
                testing::ArchiveResponse::ok(testing::read_file(file), "image/jpeg"));
}

// The counter gives every launch its own log names: starting "app" twice writes app1.out and then
// app2.out.
std::unique_ptr<ChildProcess> AppEnvironment::start_app(const std::vector<std::string>& args,
                                                        const std::string& name) {
  std::vector<std::string> argv{app_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<ChildProcess>(argv, environment(), dir() / "logs",
                                        name + std::to_string(++launches_));
}

// --- WebDriver ----------------------------------------------------------------------

namespace {

// Whether `pid` is a process that has not ended (a zombie has).
bool process_runs(pid_t pid) {
  // The state letter sits two characters after the last ')'. rfind is used because the command
  // name inside the parentheses may itself contain ')'. An unreadable file gives empty text and so
  // false.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

// Starts the driver on a free port, polls /status every probe with a 2-second timeout for up to 20
// seconds, then opens a session whose browser options launch `binary_` with --automation.
WebDriver::WebDriver(AppEnvironment& env, std::filesystem::path binary) : binary_(std::move(binary)) {
  port_ = free_port();
  driver_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port_), "--host=127.0.0.1"},
      env.environment(), env.dir() / "logs", "webdriver");
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  if (!eventually([&] { return http("GET", base + "/status", "", 2).has_value(); }, 20s)) {
    throw std::runtime_error("WebKitWebDriver did not start: " + driver_->stderr_text());
  }
  nlohmann::json caps = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", binary_.string()}, {"args", {"--automation"}}}}}}}}};
  nlohmann::json answer = command("POST", "/session", caps);
  // command() has already unwrapped "value", so sessionId is read at this level.
  if (!answer.contains("sessionId")) throw std::runtime_error("no WebDriver session: " + answer.dump());
  session_ = answer["sessionId"].get<std::string>();
}

// The exception from deleting the session is swallowed because a destructor must not throw.
WebDriver::~WebDriver() {
  const std::optional<pid_t> app = app_pid();
  if (!session_.empty()) {
    try {
      command("DELETE", "/session/" + session_, nlohmann::json::object());
    } catch (...) {
    }
  }
  // The program does not end when the session does (closing only hides its
  // window); end it here, then the driver. Until it has ended it holds the
  // session's instance name, and a program started next would only show its
  // window: wait for it.
  if (app) kill(*app, SIGTERM);
  // The program is the driver's child rather than this process's, so it cannot be waited for; its
  // end is watched through /proc instead.
  if (app && !eventually([&] { return !process_runs(*app); }, 10s)) {
    kill(*app, SIGKILL);
    eventually([&] { return !process_runs(*app); }, 5s);
  }
  driver_.reset();
}

// Throws when the driver cannot be reached, when the answer is not JSON, or when the status is not
// 200. Otherwise returns the reply's "value" member, or null when it has none.
nlohmann::json WebDriver::command(const std::string& method, const std::string& path,
                                  const nlohmann::json& body) {
  auto answer = http(method, "http://127.0.0.1:" + std::to_string(port_) + path, body.dump(), 60);
  if (!answer) throw std::runtime_error("WebDriver unreachable for " + path);
  nlohmann::json reply = nlohmann::json::parse(answer->second, nullptr, false);
  if (reply.is_discarded()) throw std::runtime_error("WebDriver answer is no JSON: " + answer->second);
  // Extracted before the status check so that the exception text carries the driver's error
  // object.
  nlohmann::json value = reply.contains("value") ? reply["value"] : nlohmann::json();
  if (answer->first != 200) throw std::runtime_error("WebDriver error for " + path + ": " + value.dump());
  return value;
}

nlohmann::json WebDriver::execute(const std::string& script, nlohmann::json args) {
  return command("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}});
}

// The script's last argument, `done`, is the callback that the WebDriver async execute adds. The
// promise is turned into {ok, value} or {ok: false, error}; undefined becomes null because JSON
// cannot carry it.
nlohmann::json WebDriver::invoke(const std::string& command, nlohmann::json args) {
  return execute_async(R"JS(
    const [command, args, done] = arguments;
    window.orbilux.invoke(command, args).then(
      (value) => done({ ok: true, value: value === undefined ? null : value }),
      (error) => done({ ok: false, error: String(error) }));
  )JS",
                       {command, std::move(args)});
}

nlohmann::json WebDriver::execute_async(const std::string& script, nlohmann::json args) {
  return command("POST", "/session/" + session_ + "/execute/async", {{"script", script}, {"args", args}});
}

// Null, false, 0 and "" count as not yet; any other value ends the wait. The last value is
// returned even when the timeout passes.
nlohmann::json WebDriver::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  nlohmann::json last;
  eventually(
      [&] {
        last = execute("return (" + expression + ");");
        return !(last.is_null() || last == false || last == 0 || last == "");
      },
      timeout);
  return last;
}

std::string WebDriver::url() {
  return command("GET", "/session/" + session_ + "/url", nullptr).get<std::string>();
}

std::string WebDriver::screenshot() {
  // The driver's screenshot waits for the view's next frame, and a page where
  // nothing changes draws none. A speck that changes on every frame makes
  // them until the screenshot has surely been taken: one that lived for two
  // frames was sometimes gone before the screenshot's request arrived, which
  // then waited for a frame that never came.
  execute(
      "const speck = document.createElement('div');"
      "speck.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;background:rgba(0,0,0,0.01)';"
      "document.body.appendChild(speck);"
      "const end = performance.now() + 5000;"
      "const flicker = (now) => {"
      "  if (now > end) { speck.remove(); return; }"
      "  speck.style.opacity = speck.style.opacity === '0.5' ? '1' : '0.5';"
      "  requestAnimationFrame(flicker);"
      "};"
      "requestAnimationFrame(flicker);");
  const nlohmann::json value = command("GET", "/session/" + session_ + "/screenshot", nullptr);
  // The driver returns the PNG as base64 text; a decoding failure throws with the decoder's
  // message.
  auto png = base64_decode(value.get<std::string>());
  if (!png) throw std::runtime_error("WebDriver screenshot is no base64: " + png.error());
  return std::move(png).value();
}

// Matches the child whose executable path equals `binary_` exactly, not just by file name; empty
// once the driver is gone.
std::optional<pid_t> WebDriver::app_pid() const {
  if (!driver_) return std::nullopt;
  for (pid_t child : child_processes(driver_->pid())) {
    if (process_executable(child) == binary_) return child;
  }
  return std::nullopt;
}

// --- LoopbackHttpServer ---------------------------------------------------------------

LoopbackHttpServer::LoopbackHttpServer() {
  // Port 0 lets the kernel choose; port_ is set before the thread starts, so serve and callers see
  // the final value.
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// serve notices stop_ within one 100 ms poll; the socket is closed only after join, so the thread
// never touches a closed descriptor.
LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  thread_.join();
  close(fd_);
}

void LoopbackHttpServer::serve() {
  // A 1×1 PNG.
  static const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                      0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
                                      0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                                      0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00,
                                      0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // Reads until the blank line that ends the headers, two seconds of silence, or end of file; any
  // body is ignored. Every accepted connection counts in requests_, even one cut short.
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 2000) <= 0) break;
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    ++requests_;
    // ".png " with its trailing space matches a request line such as "GET /a.png HTTP/1.1". Every
    // other path gets a page whose script posts a process:exit command with code 7 to the
    // "orbilux" message handler; try/catch lets the page load where no handler exists.
    const bool image = request.find(".png ") != std::string::npos;
    const std::string body =
        image
            ? std::string(reinterpret_cast<const char*>(png), sizeof png)
            : "<!DOCTYPE html><html><body><script>try{window.webkit.messageHandlers.orbilux.postMessage("
              "'{\"cmd\":\"process:exit\",\"args\":{\"code\":7}}')}catch(e){}</script>foreign</body></html>";
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(image ? "image/png" : "text/html") +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string answer = head + body;
    (void)!write(c, answer.data(), answer.size());
    close(c);
  }
}

// --- X11 ----------------------------------------------------------------------------

using wallpaper_test::XConnection;

// Only the root's direct children are searched, so a window reparented into a frame is not among
// them. A match needs the title in WM_NAME or _NET_WM_NAME and a viewable map state; an
// unreachable display gives an empty list.
std::vector<WindowGeometry> find_windows(const std::string& display, const std::string& title) {
  std::vector<WindowGeometry> found;
  XConnection x(display);
  if (!x.ok()) return found;
  const xcb_atom_t net_wm_name = x.atom("_NET_WM_NAME");
  const XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root()), nullptr));
  if (tree == nullptr) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const xcb_window_t w = children[i];
    if (x.text_property(w, XCB_ATOM_WM_NAME) != title && x.text_property(w, net_wm_name) != title) continue;
    const XcbReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr));
    if (attrs == nullptr || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const XcbReply<xcb_get_geometry_reply_t> geo(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr));
    if (geo != nullptr) found.push_back({w, geo->x, geo->y, geo->width, geo->height});
  }
  return found;
}

namespace {

// The window a compliant window manager names in the root's
// _NET_SUPPORTING_WM_CHECK; none before one runs.
xcb_window_t supporting_wm_check(const XConnection& x) {
  const XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      x.c, xcb_get_property(x.c, 0, x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  // Exactly one 32-bit value is asked for; any other format, or fewer than 4 bytes, means no
  // window manager.
  if (r == nullptr || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

}  // namespace

// Refuses to start when a window manager already answers, then starts openbox and waits up to 30
// seconds for it to publish _NET_SUPPORTING_WM_CHECK.
WindowManager::WindowManager(AppEnvironment& env) {
  XConnection x(env.display());
  if (!x.ok()) throw std::runtime_error("no X server at " + env.display());
  if (supporting_wm_check(x) != XCB_WINDOW_NONE) throw std::runtime_error("a window manager runs already");
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                            env.environment(), env.dir() / "logs", "openbox");
  if (!eventually([&] { return supporting_wm_check(x) != XCB_WINDOW_NONE; }, 30s)) {
    throw std::runtime_error("openbox did not start: " + process_->stderr_text());
  }
}

// Managed means all three hold: the window is viewable, its parent is not the root (a frame took
// it), and the first WM_STATE value is 1, ICCCM's NormalState.
bool managed_by_wm(const std::string& display, std::uint32_t window) {
  XConnection x(display);
  if (!x.ok()) return false;
  const XcbReply<xcb_get_window_attributes_reply_t> attrs(
      xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, window), nullptr));
  const bool viewable = attrs != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
  const XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x.c, xcb_query_tree(x.c, window), nullptr));
  const bool framed = tree != nullptr && tree->parent != tree->root;
  const xcb_atom_t wm_state = x.atom("WM_STATE");
  const XcbReply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, window, wm_state, wm_state, 0, 1), nullptr));
  const bool normal = r != nullptr && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4 &&
                      *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())) == 1;
  return viewable && framed && normal;
}

void request_close_through_wm(const std::string& display, std::uint32_t window) {
  XConnection x(display);
  if (!x.ok()) throw std::runtime_error("no X server at " + display);
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = x.atom("_NET_CLOSE_WINDOW");
  ev.data.data32[0] = XCB_CURRENT_TIME;
  ev.data.data32[1] = 2;  // the source: a pager, as a user's direct action
  // EWMH asks for client messages to the root with both substructure masks, so the window manager
  // receives the request.
  xcb_send_event(x.c, 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  // A round trip, so that the server has the request before the connection closes.
  const XcbReply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
}

// Empty when the display is unreachable or the property is absent or shorter than nine values. The
// sizes are copied even when their flag bit is clear, so callers check has_min and has_max first.
std::optional<SizeHints> size_hints(const std::string& display, std::uint32_t window) {
  XConnection x(display);
  if (!x.ok()) return std::nullopt;
  // WM_NORMAL_HINTS (ICCCM 4.1.2.3): flags, four obsolete fields, then the
  // minimum and maximum sizes, as 32-bit values.
  const XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      x.c, xcb_get_property(x.c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
      nullptr));
  std::optional<SizeHints> out;
  if (r != nullptr && r->format == 32 && xcb_get_property_value_length(r.get()) >= 9 * 4) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    SizeHints h;
    h.has_min = (v[0] & (1u << 4)) != 0;  // PMinSize
    h.has_max = (v[0] & (1u << 5)) != 0;  // PMaxSize
    h.min_width = static_cast<int>(v[5]);
    h.min_height = static_cast<int>(v[6]);
    h.max_width = static_cast<int>(v[7]);
    h.max_height = static_cast<int>(v[8]);
    out = h;
  }
  return out;
}

}  // namespace orbilux::app_test
