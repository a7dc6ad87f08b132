#include "updater/deb_installer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/spawn.h"
#include "util/file_descriptor.h"
#include "util/utf8.h"
#include "util/write_all.h"

namespace orbilux {
namespace {

constexpr const char* PERMISSION_NOT_GIVEN_TEXT =
    "The update was not installed: the permission to install it was not given.";

std::string errno_text(int e) {
  return std::system_category().message(e) + " (os error " + std::to_string(e) + ")";
}

// A new folder only this user can enter, so nobody else can swap the package
// between writing and installing it.
Result<std::filesystem::path, std::string> make_private_folder(const std::filesystem::path& parent) {
  std::string templ = (parent / "orbilux-update-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return err(errno_text(errno));
  return std::filesystem::path(templ);  // mkdtemp makes it 0700
}

Result<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // 0600 and never executable: the package manager reads it, nothing runs it.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return err(errno_text(errno));
  if (!write_all(fd.get(), bytes)) return err(errno_text(errno));
  if (::fsync(fd.get()) != 0) return err(errno_text(errno));
  if (fd.close() != 0) return err(errno_text(errno));
  return Ok{};
}

// How a child ended: its exit status and the end of what it wrote to
// standard error, where the privilege prompt and the package manager say why.
// `spawn_error` is set instead when the child could not be started at all.
struct ChildEnd {
  int spawn_error = 0;
  int status = 0;
  std::string error_tail;
};

// The most of a child's standard error that is kept: its last lines.
constexpr std::size_t ERROR_TAIL_BYTES = 16 * 1024;

// Reads what is waiting on `fd` into the tail and passes it on to this
// program's own standard error. What read() returned.
ssize_t take_error_output(int fd, std::string& tail) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return n;
  (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
  tail.append(buffer, static_cast<std::size_t>(n));
  if (tail.size() > 2 * ERROR_TAIL_BYTES) tail.erase(0, tail.size() - ERROR_TAIL_BYTES);
  return n;
}

// Runs `program` with the arguments, no shell, and waits for it.
Result<ChildEnd, std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return err("The package installer could not be started: " + errno_text(errno));
  FileDescriptor read_end(fds[0]);
  FileDescriptor write_end(fds[1]);
  pid_t pid = 0;
  ChildEnd end;
  end.spawn_error = spawn_program(program, args, pid, write_end.get());
  write_end.close();
  if (end.spawn_error != 0) return end;

  // Until the child ends. A program it started may hold the pipe open beyond
  // that (a service a package script started), so the child's end, not the
  // pipe's, ends the reading.
  bool open = true;
  while (true) {
    if (open) {
      pollfd p{read_end.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && take_error_output(read_end.get(), end.error_tail) == 0) open = false;
    }
    const pid_t done = ::waitpid(pid, &end.status, open ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR)
      return err("Waiting for the package installer failed: " + errno_text(errno));
  }
  if (open && ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) == 0) {
    for (ssize_t n = 1; n > 0 || (n < 0 && errno == EINTR);)
      n = take_error_output(read_end.get(), end.error_tail);
  }
  if (WIFSIGNALED(end.status)) {
    return err("The update was not installed: the package installer was ended by signal " +
               std::to_string(WTERMSIG(end.status)) + ".");
  }
  end.status = WEXITSTATUS(end.status);
  return end;
}

// The reason a child gave: the last line of its standard error that begins
// with "E:" (the package manager's errors), else its last line with text;
// without control characters, and cut short past a readable length.
std::string reason_line(std::string_view output) {
  constexpr std::size_t MAX_REASON_BYTES = 300;
  std::string_view chosen;
  std::string_view last;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t stop = output.find('\n', start);
    if (stop == std::string_view::npos) stop = output.size();
    std::string_view line = output.substr(start, stop - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) last = line;
    if (line.substr(0, 2) == "E:") chosen = line;
    start = stop + 1;
  }
  if (chosen.empty()) chosen = last;
  std::string reason;
  for (char c : to_valid_utf8(chosen)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    reason += c;
  }
  if (reason.size() > MAX_REASON_BYTES) {
    std::size_t cut = MAX_REASON_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
    reason.resize(cut);
    reason += "\u2026";
  }
  return reason;
}

bool mentions(std::string_view text, std::string_view what) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), what.begin(), what.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Nobody could be asked for the permission: the package stays where it is,
// and the user is told how to install it instead.
std::string install_it_yourself_text(const std::string& why, const std::filesystem::path& file) {
  return "The update was not installed: " + why + ". The downloaded package is kept at " + file.string() +
         ": install it with the system's package tool as administrator, for example: sudo apt install " +
         file.string();
}

class DebInstaller final : public PackageInstaller {
 public:
  explicit DebInstaller(DebInstallerSettings s) : s_(std::move(s)) {}

  Result<void, std::string> can_install() const override {
    if (s_.bundle_type != "deb") return err(std::string(NOT_FROM_PACKAGE_TEXT));
    return Ok{};
  }

  Result<void, std::string> install(std::string_view package) override {
    if (auto r = can_install(); !r) return r;
    if (auto r = check_deb_package(package); !r) return r;
    auto folder = make_private_folder(s_.temp_parent);
    if (!folder) return err(std::move(folder).error());
    const std::filesystem::path file = *folder / "orbilux-update.deb";
    bool keep_package = false;
    auto result = install_from(file, package, keep_package);
    if (!keep_package) {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    }
    return result;
  }

 private:
  Result<void, std::string> install_from(const std::filesystem::path& file, std::string_view package,
                                         bool& keep_package) {
    if (auto w = write_private_file(file, package); !w) return w;
    std::vector<std::string> args = s_.install_command;
    args.push_back(file.string());
    auto ran = run_and_wait(s_.privilege_program, args);
    if (!ran) return err(std::move(ran).error());
    if (ran->spawn_error != 0) {
      keep_package = true;
      return err(install_it_yourself_text("the system's privilege prompt " + s_.privilege_program +
                                              " could not be started (" + errno_text(ran->spawn_error) + ")",
                                          file));
    }
    const std::string reason = reason_line(ran->error_tail);
    switch (ran->status) {
      case 0:
        return Ok{};
      // pkexec: the prompt was dismissed.
      case 126:
        return err(std::string(PERMISSION_NOT_GIVEN_TEXT));
      // pkexec: not authorized, or no authorization could be asked for: with
      // no authentication agent in the session (and no terminal for its own)
      // it says so on standard error.
      case 127:
        if (mentions(ran->error_tail, "authentication agent")) {
          keep_package = true;
          return err(install_it_yourself_text(
              "nobody could be asked for the permission to install it, as no authentication agent runs in "
              "this desktop session",
              file));
        }
        if (reason.empty() || mentions(ran->error_tail, "not authorized")) {
          return err(std::string(PERMISSION_NOT_GIVEN_TEXT));
        }
        return err("The update was not installed: the system's privilege prompt failed: " + reason);
      default:
        return err("The update was not installed: the package installer ended with exit status " +
                   std::to_string(ran->status) + (reason.empty() ? "." : ": " + reason));
    }
  }

  DebInstallerSettings s_;
};

}  // namespace

Result<void, std::string> check_deb_package(std::string_view package) {
  static constexpr std::string_view MAGIC = "!<arch>\ndebian-binary";
  if (package.substr(0, MAGIC.size()) != MAGIC) return err(std::string("invalid updater binary format"));
  return Ok{};
}

std::unique_ptr<PackageInstaller> make_deb_installer(DebInstallerSettings settings) {
  return std::make_unique<DebInstaller>(std::move(settings));
}

}  // namespace orbilux
