/*
 * Reads the size of JPEG, PNG and WebP files and decodes them into a RowSink as 8-bit gray or RGB
 * rows. decode_image_file probes the first bytes for the format, rewinds to read the size from the
 * header, then streams a PNG through libpng or loads the whole file for JPEG and WebP. Each libpng
 * call that can fail sits in its own small function with its own setjmp. PNG and WebP images whose
 * pixel memory would pass IMAGE_ALLOC_LIMIT are refused. Both paths call wanted_size, then begin,
 * then row once per image row.
 */
#include "image/image_decoder.h"

#include <png.h>
#include <webp/decode.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "util/file_read.h"

namespace orbilux {
namespace {

// Matches the n bytes of sig at offset at; a head too short never matches, so callers need no
// length checks.
bool starts_with(std::span<const std::uint8_t> head, const char* sig, std::size_t n, std::size_t at = 0) {
  return head.size() >= at + n && std::memcmp(head.data() + at, sig, n) == 0;
}

// ---- JPEG header --------------------------------------------------------

int read_byte(std::FILE* f) { return std::getc(f); }

// A stream error is reported as itself; otherwise the file ended inside the header.
ImageDecodeError jpeg_header_eof(std::FILE* f) {
  if (std::ferror(f)) return {IoError::from_errno(errno).description()};
  return {"JPEG header ends before its frame header"};
}

// Walks the marker segments up to the first frame header (SOFn) and reads
// its dimensions; segments in between are skipped with a seek.
Result<ImageSize, ImageDecodeError> jpeg_size(std::FILE* f) {
  if (read_byte(f) != 0xFF || read_byte(f) != 0xD8) return err(ImageDecodeError{"missing JPEG SOI marker"});
  for (;;) {
    int c = read_byte(f);
    if (c == EOF) return err(jpeg_header_eof(f));
    if (c != 0xFF) return err(ImageDecodeError{"JPEG header: marker expected"});
    // Any run of FF fill bytes before a marker code is skipped.
    do c = read_byte(f);
    while (c == 0xFF);
    if (c == EOF) return err(jpeg_header_eof(f));
    // TEM and RST0 to RST7 have no length field, so the loop goes straight to the next marker.
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue;
    if (c == 0xD9 || c == 0xDA)
      return err(ImageDecodeError{"JPEG has no frame header before its image data"});
    const int hi = read_byte(f), lo = read_byte(f);
    if (hi == EOF || lo == EOF) return err(jpeg_header_eof(f));
    // The big-endian length counts its own two bytes, hence the minimum of 2 and the skip of len -
    // 2.
    const long len = (hi << 8) | lo;
    if (len < 2) return err(ImageDecodeError{"invalid JPEG segment length"});
    // SOF0 to SOF15, leaving out DHT, JPG and DAC, which share the C0 to CF range but are not
    // frame headers.
    const bool sof = c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
    if (!sof) {
      if (std::fseek(f, len - 2, SEEK_CUR) != 0) return err(jpeg_header_eof(f));
      continue;
    }
    std::uint8_t b[5];
    // The frame header needs six bytes: precision, then a two-byte height and a two-byte width,
    // then the component count. b[0] is the precision and is not used.
    if (len < 2 + 6 || std::fread(b, 1, 5, f) != 5) return err(ImageDecodeError{"invalid JPEG frame header"});
    const std::uint32_t height = (b[1] << 8) | b[2];
    const std::uint32_t width = (b[3] << 8) | b[4];
    if (width == 0 || height == 0) return err(ImageDecodeError{"JPEG frame has no width or height"});
    return ImageSize{width, height};
  }
}

// ---- PNG (libpng reports errors by longjmp: keep C++ objects out of the
// frames that call setjmp) -------------------------------------------------

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Keeps this default unless on_error has written the libpng message.
  char message[200] = "PNG decoding failed";

  PngReader() {
    // Passing this as the error pointer lets the static callbacks find the reader, so the object
    // must stay in place.
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::on_error, &PngReader::on_warning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ok() const { return png && info; }
  ImageDecodeError error() const { return {std::string("PNG: ") + message}; }

  static void on_error(png_structp p, png_const_charp msg) {
    auto* self = static_cast<PngReader*>(png_get_error_ptr(p));
    // snprintf cuts a long message to the 200-byte buffer and always terminates it.
    std::snprintf(self->message, sizeof self->message, "%s", msg);
    // Jumps to the setjmp of whichever helper is running, which then returns false; on_error never
    // returns normally.
    png_longjmp(p, 1);
  }
  // Ancillary-chunk complaints (odd ICC profiles and the like) do not make an
  // image incomplete.
  static void on_warning(png_structp, png_const_charp) {}
};

// A libpng error in this call returns false here, and the caller reads the message through
// r.error().
bool png_read_header(PngReader& r, std::FILE* f) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_init_io(r.png, f);
  png_read_info(r.png, r.info);
  return true;
}

// Palettes expand to RGB, gray widens to 8 bits, 16-bit samples scale down and alpha is dropped.
// png_read_update_info applies this, so the later channel and row-byte queries describe the output
// rows.
bool png_setup_8bit_no_alpha(PngReader& r, int* passes) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const int color = png_get_color_type(r.png, r.info);
  const int depth = png_get_bit_depth(r.png, r.info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (depth == 16) png_set_scale_16(r.png);
  png_set_strip_alpha(r.png);
  *passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  return true;
}

bool png_read_rows(PngReader& r, std::uint8_t* buf, std::uint32_t height, RowSink* sink) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  for (std::uint32_t y = 0; y < height; ++y) {
    // The one buffer is reused for every row, so the sink must use or copy a row before the next
    // call.
    png_read_row(r.png, buf, nullptr);
    sink->row(buf);
  }
  return true;
}

bool png_read_all(PngReader& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows);
  return true;
}

// Reads the chunks after the image data up to IEND, checking their CRCs: an
// image is complete only when its end is there.
bool png_finish(PngReader& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_end(r.png, nullptr);
  return true;
}

// Counts the image bytes at full expansion of its stored layout: palette pixels take 3 bytes, or 4
// with tRNS, and 16-bit samples take 2. A 1000×1000 16-bit RGBA image gives 1000 × 1000 × 4 × 2 =
// 8,000,000.
std::uint64_t png_native_bytes(const PngReader& r) {
  const std::uint64_t w = png_get_image_width(r.png, r.info);
  const std::uint64_t h = png_get_image_height(r.png, r.info);
  const int color = png_get_color_type(r.png, r.info);
  std::uint64_t per_pixel = png_get_channels(r.png, r.info);
  if (color == PNG_COLOR_TYPE_PALETTE) {
    per_pixel = png_get_valid(r.png, r.info, PNG_INFO_tRNS) ? 4 : 3;
  } else if (png_get_bit_depth(r.png, r.info) == 16) {
    per_pixel *= 2;
  }
  return w * h * per_pixel;
}

// The bytes from the current position to the end; nothing when the stream
// cannot tell. The position is left as it was.
std::optional<std::uint64_t> bytes_left(std::FILE* f) {
  // A stream that cannot seek gives nothing, and decode_png then skips its size check.
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0 || end < here) return std::nullopt;
  return std::uint64_t(end - here);
}

// Deflate gives at most 1032 bytes out per byte in (a 258-byte match in two
// bits), so a PNG whose data cannot hold its pixels is cut short or damaged
// whatever its rows say.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

}  // namespace

ImageDecodeError image_too_large(std::uint64_t bytes) {
  return {"image too large: its pixels need " + std::to_string(bytes) +
          " bytes, above the decoder limit of 536870912"};
}

std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> head) {
  if (starts_with(head, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
  if (starts_with(head, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::Png;
  if (starts_with(head, "RIFF", 4) && starts_with(head, "WEBP", 4, 8)) return ImageFormat::WebP;
  return std::nullopt;
}

// These signatures only name the format in the message; none of them is decoded. For HEIF and AVIF
// the ftyp box type is at offset 4, followed by the brand.
ImageDecodeError unsupported_format_error(std::span<const std::uint8_t> head) {
  const char* name = nullptr;
  if (starts_with(head, "GIF87a", 6) || starts_with(head, "GIF89a", 6))
    name = "GIF";
  else if (starts_with(head, "BM", 2))
    name = "BMP";
  else if (starts_with(head, "II*\0", 4) || starts_with(head, "MM\0*", 4))
    name = "TIFF";
  else if (starts_with(head, "\0\0\1\0", 4))
    name = "ICO";
  else if (starts_with(head, "qoif", 4))
    name = "QOI";
  else if (starts_with(head, "ftypavif", 8, 4) || starts_with(head, "ftypheic", 8, 4))
    name = "HEIF/AVIF";
  if (name)
    return {std::string("unsupported image format ") + name + " (only JPEG, PNG and WebP are accepted)"};
  return {"the image format could not be determined (not JPEG, PNG or WebP)"};
}

Result<FilePtr, IoError> open_for_read(const std::filesystem::path& path) {
  auto f = open_regular_file(path);
  if (!f) return err(std::move(f).error().io);
  return std::move(f).value();
}

Result<std::size_t, IoError> read_some(std::FILE* f, std::span<std::uint8_t> out) {
  const std::size_t n = std::fread(out.data(), 1, out.size(), f);
  // A short count is normal for a file smaller than the buffer; it is an error only when the error
  // flag is set. An errno of 0 is reported as EIO.
  if (n < out.size() && std::ferror(f)) return err(IoError::from_errno(errno ? errno : EIO));
  return n;
}

Result<ImageSize, ImageDecodeError> read_image_size(std::FILE* f, ImageFormat format) {
  // The format probe has already read from the file, so each header reader starts again at the
  // first byte.
  std::rewind(f);
  switch (format) {
    case ImageFormat::Jpeg:
      return jpeg_size(f);
    case ImageFormat::Png: {
      PngReader r;
      if (!r.ok()) return err(ImageDecodeError{"PNG: out of memory"});
      if (!png_read_header(r, f)) return err(r.error());
      // Only the header is read; decode_png reads it again with its own reader.
      return ImageSize{png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)};
    }
    case ImageFormat::WebP: {
      std::uint8_t head[64];
      const std::size_t n = std::fread(head, 1, sizeof head, f);
      WebPBitstreamFeatures feat;
      if (WebPGetFeatures(head, n, &feat) != VP8_STATUS_OK)
        return err(ImageDecodeError{"WebP: invalid header"});
      return ImageSize{static_cast<std::uint32_t>(feat.width), static_cast<std::uint32_t>(feat.height)};
    }
  }
  return err(ImageDecodeError{"unsupported image format"});
}

Result<void, ImageDecodeError> decode_png(std::FILE* f, RowSink& sink) {
  std::rewind(f);
  PngReader r;
  if (!r.ok()) return err(ImageDecodeError{"PNG: out of memory"});
  if (!png_read_header(r, f)) return err(r.error());
  const std::uint64_t need = png_native_bytes(r);
  if (need > IMAGE_ALLOC_LIMIT) return err(image_too_large(need));
  {
    const std::uint64_t w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    const std::uint64_t bits =
        std::uint64_t(png_get_bit_depth(r.png, r.info)) * png_get_channels(r.png, r.info);
    // The raw pixel data packed at its bit depth, in whole bytes. A 10000×10000 one-bit gray image
    // needs 12,500,000 bytes, so fewer than 12,113 bytes after the header is refused before
    // decoding starts.
    const std::uint64_t pixel_bytes = (w * h * bits + 7) / 8;
    const auto left = bytes_left(f);
    if (left && pixel_bytes > *left * MAX_DEFLATE_RATIO) {
      return err(ImageDecodeError{"PNG: " + std::to_string(*left) + " bytes cannot hold a " +
                                  std::to_string(w) + "×" + std::to_string(h) + " image"});
    }
  }
  (void)sink.wanted_size({png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)});
  int passes = 1;
  // Transforms must be set after the header is read and before any row is read.
  if (!png_setup_8bit_no_alpha(r, &passes)) return err(r.error());
  const std::uint32_t w = png_get_image_width(r.png, r.info);
  const std::uint32_t h = png_get_image_height(r.png, r.info);
  const int channels = png_get_channels(r.png, r.info);
  const std::size_t rowbytes = png_get_rowbytes(r.png, r.info);
  // After the transforms only one byte per sample is expected, with 1 channel or 3; any other
  // layout is refused before the sink starts.
  if (w == 0 || h == 0 || (channels != 1 && channels != 3) || rowbytes != std::size_t(w) * channels) {
    return err(ImageDecodeError{"PNG: unexpected pixel layout"});
  }
  sink.begin(w, h, channels);
  if (passes == 1) {
    // Non-interlaced: one row at a time, the whole image never in memory.
    std::vector<std::uint8_t> row(rowbytes);
    if (!png_read_rows(r, row.data(), h, &sink)) return err(r.error());
  } else {
    // Interlaced passes revisit rows, so the whole image is held and given to the sink only after
    // the last pass.
    std::vector<std::uint8_t> all(rowbytes * h);
    std::vector<png_bytep> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = all.data() + std::size_t(y) * rowbytes;
    if (!png_read_all(r, rows.data())) return err(r.error());
    for (std::uint32_t y = 0; y < h; ++y) sink.row(rows[y]);
  }
  // Reading to IEND makes a file cut after its last row still fail.
  if (!png_finish(r)) return err(r.error());
  return Ok{};
}

Result<void, ImageDecodeError> decode_webp(std::span<const std::uint8_t> data, RowSink& sink) {
  WebPBitstreamFeatures feat;
  if (WebPGetFeatures(data.data(), data.size(), &feat) != VP8_STATUS_OK) {
    return err(ImageDecodeError{"WebP: invalid header"});
  }
  if (feat.has_animation) return err(ImageDecodeError{"WebP: animated images are not supported"});
  // Counts 4 bytes per pixel when the image has alpha, although the buffer below holds 3.
  const std::uint64_t need =
      std::uint64_t(feat.width) * std::uint64_t(feat.height) * (feat.has_alpha ? 4 : 3);
  if (need > IMAGE_ALLOC_LIMIT) return err(image_too_large(need));
  (void)sink.wanted_size({std::uint32_t(feat.width), std::uint32_t(feat.height)});
  const std::size_t stride = std::size_t(feat.width) * 3;
  const std::size_t bytes = stride * std::size_t(feat.height);
  // Left unfilled: a file cut short fails in the decoder's first checks, and
  // zeroing a large frame's buffer first would cost more than all of those.
  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytes]);
  // RGB output leaves the alpha plane out.
  if (!WebPDecodeRGBInto(data.data(), data.size(), pixels.get(), bytes, static_cast<int>(stride))) {
    return err(ImageDecodeError{"WebP: corrupt or incomplete image data"});
  }
  sink.begin(std::uint32_t(feat.width), std::uint32_t(feat.height), 3);
  // All decoding is finished before begin, so a corrupt WebP never starts the sink.
  for (int y = 0; y < feat.height; ++y) sink.row(pixels.get() + std::size_t(y) * stride);
  return Ok{};
}

Result<ImageSize, ImageDecodeError> decode_image_file(const std::filesystem::path& path, RowSink& sink) {
  auto file = open_for_read(path);
  if (!file) return err(ImageDecodeError{std::move(file).error().description()});
  std::FILE* f = file->get();
  std::uint8_t head[FORMAT_PROBE_BYTES];
  // A file shorter than FORMAT_PROBE_BYTES gives a shorter probe, and the signature checks then
  // just do not match.
  auto got = read_some(f, head);
  if (!got) return err(ImageDecodeError{std::move(got).error().description()});
  const std::span<const std::uint8_t> probe(head, *got);
  const auto format = detect_image_format(probe);
  if (!format) return err(unsupported_format_error(probe));
  auto size = read_image_size(f, *format);
  if (!size) return err(std::move(size).error());
  if (*format == ImageFormat::Png) {
    auto r = decode_png(f, sink);
    if (!r) return err(std::move(r).error());
    // The size returned comes from the header read, not from the decoder.
    return *size;
  }
  // JPEG and WebP decode from memory.
  auto bytes = read_whole_file(f, MAX_IMAGE_FILE_BYTES);
  if (!bytes) return err(ImageDecodeError{std::move(bytes).error().description()});
  auto r = *format == ImageFormat::Jpeg ? decode_jpeg(*bytes, sink) : decode_webp(*bytes, sink);
  if (!r) return err(std::move(r).error());
  return *size;
}

}  // namespace orbilux
