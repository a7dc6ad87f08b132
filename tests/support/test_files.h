// Test support: a temporary folder that removes itself, and whole-file reading
// and writing. Test code only; each object is used by one thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orbilux::testing {

// A fresh empty folder ("orbilux-test-XXXXXX") under `base`, removed with
// everything in it when the object goes. Throws when it cannot be made.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's content with `bytes`. Throws when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orbilux::testing
