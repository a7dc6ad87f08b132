// Test support: keys and signatures made by Debian's minisign tool, an
// implementation independent of ours. Test code only; each object is used by
// one thread.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_files.h"
#include "util/base64.h"

extern char** environ;

namespace orbilux::testing {

// Runs a program without a shell, its output discarded; its exit status.
inline int run_quietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One key pair in `folder`, made with `minisign -G`.
class MinisignTool {
 public:
  MinisignTool(std::filesystem::path folder, const std::string& name) : dir_(std::move(folder)) {
    pub_ = dir_ / (name + ".pub");
    sec_ = dir_ / (name + ".key");
    if (run_quietly({"minisign", "-G", "-f", "-W", "-p", pub_.string(), "-s", sec_.string()}) != 0) {
      throw std::runtime_error("minisign -G failed (is the minisign package installed?)");
    }
  }

  // The configuration's form of the key: base64 of the whole key file.
  std::string pubkey_base64() const { return base64_encode(read_file(pub_)); }
  std::string pubkey_file() const { return read_file(pub_); }

  // The signature file of `data` (prehashed, or legacy with `legacy`).
  std::string sign_file(const std::string& data, const std::string& trusted_comment = "",
                        bool legacy = false) const {
    const auto file = dir_ / "to-sign.bin";
    const auto sig = dir_ / "to-sign.bin.minisig";
    write_file(file, data);
    std::vector<std::string> args{"minisign", "-S",          "-s", sec_.string(),
                                  "-m",       file.string(), "-x", sig.string()};
    if (!trusted_comment.empty()) {
      args.push_back("-t");
      args.push_back(trusted_comment);
    }
    if (legacy) args.push_back("-l");
    if (run_quietly(args) != 0) throw std::runtime_error("minisign -S failed");
    return read_file(sig);
  }

  // The update description's form: base64 of the signature file.
  std::string sign(const std::string& data, const std::string& trusted_comment = "",
                   bool legacy = false) const {
    return base64_encode(sign_file(data, trusted_comment, legacy));
  }

 private:
  std::filesystem::path dir_, pub_, sec_;
};

}  // namespace orbilux::testing
