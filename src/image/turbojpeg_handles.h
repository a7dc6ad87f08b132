// Owners for TurboJPEG's compressor and decompressor handles and the buffers
// it allocates, for the tests and benchmarks that make or read their images with
// it (the program encodes with libjpeg). An owner belongs to one thread at a time.
#pragma once

#include <turbojpeg.h>

#include <memory>
#include <type_traits>

namespace orbilux {

struct TurboJpegDestroy {
  void operator()(tjhandle handle) const { tjDestroy(handle); }
};
using TurboJpegPtr = std::unique_ptr<std::remove_pointer_t<tjhandle>, TurboJpegDestroy>;

struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TurboJpegBuffer = std::unique_ptr<unsigned char, TurboJpegFree>;

}  // namespace orbilux
