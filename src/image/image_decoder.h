// Image decoding, for the cache intake and the X11 root window's picture:
// format detection from the content, dimensions from the header alone, and a
// full decode of JPEG, PNG or WebP that hands its rows to a sink (so the
// preview can be built while decoding).
// Stateless functions; any thread (each call owns its decoder handles).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/file_handle.h"
#include "util/io_error.h"
#include "util/result.h"

namespace orbilux {

// Any error of the image decoder (format detection, header, pixel data).
struct ImageDecodeError {
  std::string message;
};

enum class ImageFormat { Jpeg, Png, WebP };

// A decoder refuses an image whose pixels would need more than this.
inline constexpr std::uint64_t IMAGE_ALLOC_LIMIT = 536870912;  // 512 MiB

// The largest image file read whole: the download cap, so that every picture
// the program downloaded can be read again from the cache.
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 104857600;  // 100 MiB

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 8 bits per channel; channels: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA; rows packed.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 3;
  std::vector<std::uint8_t> pixels;
};

// Receives one decoded image, rows from top to bottom.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Called first, with the image's full size; answers the smallest size the
  // sink needs, so a JPEG can be decoded at a reduced DCT scale.
  virtual ImageSize wanted_size(ImageSize full) { return full; }
  // channels: 1 (grey) or 3 (RGB); alpha is never delivered.
  virtual void begin(std::uint32_t width, std::uint32_t height, int channels) = 0;
  virtual void row(const std::uint8_t* pixels) = 0;
};

// Bytes enough for detect_image_format.
inline constexpr std::size_t FORMAT_PROBE_BYTES = 32;

// The format from the first bytes of a file; nothing for any other content.
std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> head);

// "data ... is not a JPEG, PNG or WebP image" with the other format's name when known.
ImageDecodeError unsupported_format_error(std::span<const std::uint8_t> head);

// Opens a regular file for reading (see open_regular_file: a FIFO or a device
// at the path is refused, never waited on); the I/O error when that fails.
Result<FilePtr, IoError> open_for_read(const std::filesystem::path& path);
// Reads up to out.size() bytes from the current position; the count read.
Result<std::size_t, IoError> read_some(std::FILE* f, std::span<std::uint8_t> out);

// The dimensions from the header alone, reading the file from its start; no
// pixel data is decoded.
Result<ImageSize, ImageDecodeError> read_image_size(std::FILE* f, ImageFormat format);

// "image too large: its pixels need N bytes, above the decoder limit of 536870912"
ImageDecodeError image_too_large(std::uint64_t bytes);

// Decodes the whole image and gives its rows to the sink as they come. A JPEG
// may be decoded at a reduced DCT scale, the smallest whose size still covers
// the sink's wanted size (every entropy-coded byte is decoded all the same).
// Any corruption, truncation or decoder warning fails the decode, and the rows
// the sink got by then are to be dropped; so does an image needing more than
// IMAGE_ALLOC_LIMIT bytes, checked before any pixel buffer exists, and a file
// too short to hold the frame it announces (as far as the format bounds the
// data an image needs: a JPEG at least a bit per block, PNG's deflate at most
// 1032 bytes out per byte in). Setting `cancel` stops a JPEG decode within a
// row (the failure then says so).
Result<void, ImageDecodeError> decode_jpeg(std::span<const std::uint8_t> data, RowSink& sink,
                                           const std::atomic<bool>* cancel = nullptr);
Result<void, ImageDecodeError> decode_png(std::FILE* f, RowSink& sink);
Result<void, ImageDecodeError> decode_webp(std::span<const std::uint8_t> data, RowSink& sink);

// Opens `path`, detects the format and decodes the whole image into `sink`.
// Every failure (I/O included) as a decoder error; a JPEG or WebP file above
// MAX_IMAGE_FILE_BYTES is refused unread. Returns the full size.
Result<ImageSize, ImageDecodeError> decode_image_file(const std::filesystem::path& path, RowSink& sink);

}  // namespace orbilux
