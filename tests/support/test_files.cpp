/*
 * Creates and removes temporary test folders and reads or writes whole files in binary mode.
 * Failures become exceptions, except when reading, which gives an empty result.
 */
#include "test_files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace orbilux::testing {

TempDir::TempDir(const std::filesystem::path& base) {
  std::string templ = (base / "orbilux-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string's own buffer, so afterwards templ holds the name of
  // the folder it made.
  if (::mkdtemp(templ.data()) == nullptr)
    throw std::runtime_error("cannot make a folder under " + base.string());
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace orbilux::testing
