// An owner for a C stdio stream: the stream is closed with its owner, on every
// path out of the scope that opened it. Where a write must be known to have
// reached the file, close it yourself (std::fclose(f.release())) and check.
// A stream belongs to one thread at a time.
#pragma once

#include <cstdio>
#include <memory>

namespace orbilux {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace orbilux
