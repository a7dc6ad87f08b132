// The Debian package writer when the system refuses the write: the kernel
// itself makes the call fail (a seccomp filter answers fsync with EIO, a file
// size limit stops write with EFBIG), in a child process so the limits end
// with it. The install must fail with the system's text, keep no descriptor of
// the package open and leave no private folder behind. And what the package
// installer's child inherits from the program.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "updater/deb_installer.h"

namespace orbilux {
namespace {

// fsync and fdatasync fail with EIO from now on, in this process only.
// Not checked against the calling convention (x32, i386): these tests are
// native calls only.
bool make_fsync_fail() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Files larger than 4 KiB cannot be written from now on (EFBIG, not SIGXFSZ).
bool limit_file_size() {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// This process's descriptors that name something under `folder`.
std::string descriptors_under(const std::filesystem::path& folder) {
  std::string found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
    if (!link_ec && target.rfind(folder.string(), 0) == 0) found += " " + target;
  }
  return found;
}

struct Case {
  const char* name;
  std::function<bool()> limit;
  const char* text;  // the system's text for the refused call
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DebInstallerWriteFailureTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testing::TempDir>();
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }

  // Runs the install in a child under the case's limit; what went wrong, or
  // "" when everything held, comes back through a pipe.
  std::string install_in_child() {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
      ::close(fds[0]);
      const std::string problem = child(GetParam());
      (void)!::write(fds[1], problem.data(), problem.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string problem;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      problem.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) problem += " the child ended abnormally";
    return problem;
  }

  std::string child(const Case& c) {
    DebInstallerSettings settings;
    settings.bundle_type = "deb";
    // Never reached: the package is not written, so nothing may be installed.
    settings.privilege_program = (dir_ / "no-such-pkexec").string();
    settings.temp_parent = dir_;
    auto installer = make_deb_installer(settings);
    const std::string package = "!<arch>\ndebian-binary   " + std::string(64 << 10, 'x');
    if (!c.limit()) return "the limit could not be set: " + std::to_string(errno);
    auto r = installer->install(package);
    std::string problem;
    if (r.ok()) {
      problem += " the install succeeded;";
    } else if (r.error().find(c.text) == std::string::npos) {
      problem += " error '" + r.error() + "' lacks '" + c.text + "';";
    }
    if (const std::string open = descriptors_under(dir_); !open.empty())
      problem += " still open:" + open + ";";
    if (!std::filesystem::is_empty(dir_)) problem += " the private folder was left behind;";
    return problem;
  }

  std::unique_ptr<testing::TempDir> folder_;
  std::filesystem::path dir_;
};

TEST_P(DebInstallerWriteFailureTest, FailsWithTheSystemsTextAndKeepsNothing) {
  EXPECT_EQ(install_in_child(), "");
}

INSTANTIATE_TEST_SUITE_P(Refusals, DebInstallerWriteFailureTest,
                         ::testing::Values(Case{"fsync", &make_fsync_fail, "Input/output error (os error 5)"},
                                           Case{"write", &limit_file_size, "File too large (os error 27)"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// What the privilege prompt and the package manager say when they do not
// install: a stand-in says it on standard error and ends with their status.
// Where nobody could be asked, the package stays for the user and the text
// names it; otherwise nothing is left behind.
struct PromptCase {
  const char* name;
  std::string script;  // the stand-in's body; "" for no program at all
  std::string text;    // the error, or its beginning where the package stays
  bool kept;
};

TEST(DebInstallerPrompt, EachAnswerHasItsText) {
  const std::string nobody =
      "The update was not installed: nobody could be asked for the permission to install it";
  const std::vector<PromptCase> cases = {
      {"dismissed", "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
       "The update was not installed: the permission to install it was not given.", false},
      {"not authorized",
       "printf 'Error executing command as another user: Not authorized\\n\\nThis incident has been "
       "reported.\\n' >&2; exit 127",
       "The update was not installed: the permission to install it was not given.", false},
      {"no agent",
       "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127", nobody,
       true},
      {"no program", "", "The update was not installed: the system's privilege prompt ", true},
      {"another failure of the prompt",
       "echo 'Cannot run program /usr/bin/apt-get: No such file' >&2; exit 127",
       "The update was not installed: the system's privilege prompt failed: Cannot run program "
       "/usr/bin/apt-get: "
       "No such file",
       false},
      {"package manager", "printf 'E: first\\r\\nE: the last error\\nN: a note\\n' >&2; exit 100",
       "The update was not installed: the package installer ended with exit status 100: E: the last error",
       false},
      {"package manager, silent", "exit 100",
       "The update was not installed: the package installer ended with exit status 100.", false},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    const std::filesystem::path tmp = folder.path() / "tmp";
    std::filesystem::create_directories(tmp);
    DebInstallerSettings settings;
    settings.bundle_type = "deb";
    settings.privilege_program = (folder.path() / "pkexec").string();
    settings.temp_parent = tmp;
    if (!c.script.empty()) {
      testing::write_file(settings.privilege_program, "#!/bin/sh\n" + c.script + "\n");
      ::chmod(settings.privilege_program.c_str(), 0700);
    }
    const std::string package = "!<arch>\ndebian-binary   package";
    auto r = make_deb_installer(settings)->install(package);
    ASSERT_FALSE(r.ok());
    if (!c.kept) {
      EXPECT_EQ(r.error(), c.text);
      EXPECT_TRUE(std::filesystem::is_empty(tmp));
      continue;
    }
    EXPECT_EQ(r.error().rfind(c.text, 0), 0u) << r.error();
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp)) {
      if (entry.is_regular_file()) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testing::read_file(kept[0]), package);
    EXPECT_NE(r.error().find("The downloaded package is kept at " + kept[0].string() + ": "),
              std::string::npos)
        << r.error();
    EXPECT_NE(r.error().find("sudo apt install " + kept[0].string()), std::string::npos) << r.error();
  }
}

// A program that the package manager leaves running (a service a package's
// script started) may keep its standard error open: the install ends with the
// package manager, not with that program.
TEST(DebInstallerPrompt, EndsWithThePromptNotWithWhatItLeftRunning) {
  testing::TempDir folder;
  const std::filesystem::path pid_file = folder.path() / "left.pid";
  DebInstallerSettings settings;
  settings.bundle_type = "deb";
  settings.privilege_program = (folder.path() / "pkexec").string();
  settings.temp_parent = folder.path();
  testing::write_file(settings.privilege_program, "#!/bin/sh\nsleep 120 &\necho $! > '" + pid_file.string() +
                                                      "'\necho 'E: refused' >&2\nexit 100\n");
  ::chmod(settings.privilege_program.c_str(), 0700);
  auto r = make_deb_installer(settings)->install("!<arch>\ndebian-binary   package");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The update was not installed: the package installer ended with exit status 100: E: refused");
  const pid_t left = static_cast<pid_t>(std::stol(testing::read_file(pid_file)));
  EXPECT_EQ(::kill(left, 0), 0) << "the program left running still runs";
  ::kill(left, SIGKILL);
}

// The privilege prompt and the package manager after it get the standard
// streams and nothing else this process has open (libraries leave descriptors
// without close-on-exec), and no signal blocked by the installing thread.
class DebInstallerChildTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "tmp"); }

  // Installs through `program` started with `command` and the package's path,
  // while this thread blocks SIGUSR1 and holds a descriptor without close-on-exec.
  void install_through(const std::string& program, std::vector<std::string> command) {
    const int stray = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(stray, 0);
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
    DebInstallerSettings settings;
    settings.bundle_type = "deb";
    settings.privilege_program = program;
    settings.install_command = std::move(command);
    settings.temp_parent = dir_ / "tmp";
    auto result = make_deb_installer(settings)->install("!<arch>\ndebian-binary   x");
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(stray);
    EXPECT_TRUE(result.ok()) << result.error();
  }

  testing::TempDir folder_;
  std::filesystem::path dir_ = folder_.path();
};

TEST_F(DebInstallerChildTest, GetsOnlyTheStandardStreams) {
  // ls lists the descriptors of the very process the installer started (exec
  // keeps it), and its own one for /proc/self/fd.
  const std::filesystem::path stand_in = dir_ / "pkexec-stand-in";
  testing::write_file(stand_in, "#!/bin/sh\nexec ls -l /proc/self/fd > '" + (dir_ / "fds").string() + "'\n");
  ASSERT_EQ(::chmod(stand_in.c_str(), 0700), 0);
  install_through(stand_in.string(), {});

  const std::string listing = testing::read_file(dir_ / "fds");
  std::set<int> inherited;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;  // "total 0"
    const std::string target = line.substr(arrow + 4);
    if (target.starts_with("/proc/") && target.ends_with("/fd")) continue;  // ls's own
    inherited.insert(std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1)));
  }
  EXPECT_EQ(inherited, (std::set<int>{0, 1, 2})) << listing;
}

TEST_F(DebInstallerChildTest, BlocksNoSignal) {
  // awk rather than a shell, which clears its mask itself: it copies its own
  // blocked-signal line (and reads the package, which has none).
  const std::string out = (dir_ / "sigblk").string();
  install_through("/usr/bin/awk", {"/^SigBlk:/ { print > \"" + out + "\" }", "/proc/self/status"});
  EXPECT_EQ(testing::read_file(out), "SigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace orbilux
