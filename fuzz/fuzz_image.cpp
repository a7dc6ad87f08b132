// Fuzzes the image decoders behind the cache intake and the preview: any bytes
// must give a format verdict, a header size or a decoder error, and a decode
// that ends in success or a decoder error, never a crash or a runaway buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "cache/preview.h"
#include "image/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbilux;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto probe = bytes.first(size < FORMAT_PROBE_BYTES ? size : FORMAT_PROBE_BYTES);
  const auto format = detect_image_format(probe);
  if (!format) {
    (void)unsupported_format_error(probe);
    return 0;
  }
  FilePtr f(::fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
  if (!f) return 0;
  (void)read_image_size(f.get(), *format);
  // A tenth of the preview box: the resampler and the encoder still see every
  // odd source size and shape, but a tiny decoded image is not blown up to
  // 840×520 each time (which cost more than all the decoding).
  PreviewBuilder builder(ImageSize{PREVIEW_MAX_WIDTH / 10, PREVIEW_MAX_HEIGHT / 10});
  bool decoded = false;
  switch (*format) {
    case ImageFormat::Jpeg:
      decoded = decode_jpeg(bytes, builder).ok();
      break;
    case ImageFormat::Png:
      decoded = decode_png(f.get(), builder).ok();
      break;
    case ImageFormat::WebP:
      decoded = decode_webp(bytes, builder).ok();
      break;
  }
  if (decoded) (void)builder.data_url();
  return 0;
}
