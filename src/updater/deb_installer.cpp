#include "updater/deb_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/spawn.h"

namespace orbilux {
namespace {

std::string errno_text(int e) {
  return std::system_category().message(e) + " (os error " + std::to_string(e) + ")";
}

// A new folder only this user can enter, so nobody else can swap the package
// between writing and installing it.
Result<std::filesystem::path, std::string> make_private_folder(const std::filesystem::path& parent) {
  std::filesystem::path base = parent;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  }
  std::string templ = (base / "orbilux-update-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return err(errno_text(errno));
  return std::filesystem::path(templ);  // mkdtemp makes it 0700
}

// Owns one open descriptor and closes it on every way out of a scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now, for the caller to see close's own error (a delayed write
  // error on some file systems). The descriptor is gone either way.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Result<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // 0600 and never executable: the package manager reads it, nothing runs it.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return err(errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return err(errno_text(errno));
  if (fd.close() != 0) return err(errno_text(errno));
  return Ok{};
}

// Runs `program` with the arguments, no shell, and waits for it.
Result<int, std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (const int rc = spawn_program(program, args, pid); rc != 0)
    return err("The system's privilege prompt " + program + " could not be started: " + errno_text(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err("Waiting for the package installer failed: " + errno_text(errno));
  }
  if (WIFSIGNALED(status)) {
    return err("The update was not installed: the package installer was ended by signal " +
               std::to_string(WTERMSIG(status)) + ".");
  }
  return WEXITSTATUS(status);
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
    auto result = install_from(file, package);
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return result;
  }

 private:
  Result<void, std::string> install_from(const std::filesystem::path& file, std::string_view package) {
    if (auto w = write_private_file(file, package); !w) return w;
    std::vector<std::string> args = s_.install_command;
    args.push_back(file.string());
    auto code = run_and_wait(s_.privilege_program, args);
    if (!code) return err(std::move(code).error());
    switch (*code) {
      case 0:
        return Ok{};
      // pkexec: the prompt was dismissed (126) or the permission refused (127).
      case 126:
      case 127:
        return err(std::string("The update was not installed: the permission to install it was not given."));
      default:
        return err("The update was not installed: the package installer ended with exit status " +
                   std::to_string(*code) + ".");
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
