// decode_jpeg on libjpeg's own API rather than TurboJPEG's one-call form: rows
// go to the sink as they are decoded, and the decode can be stopped between
// rows (and between the rows of input a progressive frame absorbs first).
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "image/image_decoder.h"

namespace orbilux {
namespace {

// More scans than any encoder writes: each scan of a progressive frame walks
// every block again, so a small file of many scans could cost seconds.
constexpr int MAX_JPEG_SCANS = 500;

// libjpeg reports errors by longjmp: keep C++ objects out of the frames that
// call setjmp, as the PNG reader does.
struct JpegReader {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  const std::atomic<bool>* cancel = nullptr;
  char message[JMSG_LENGTH_MAX + 8] = "decoding failed";

  explicit JpegReader(const std::atomic<bool>* stop) : cancel(stop) {
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = &JpegReader::on_error;
    err.emit_message = &JpegReader::on_message;
    progress.progress_monitor = &JpegReader::on_progress;
    cinfo.client_data = this;
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  ImageDecodeError error() const { return {std::string("JPEG: ") + message}; }
  bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

  [[noreturn]] void fail(const char* text) {
    std::snprintf(message, sizeof message, "%s", text);
    std::longjmp(jump, 1);
  }
  static JpegReader& of(j_common_ptr c) { return *static_cast<JpegReader*>(c->client_data); }

  [[noreturn]] static void on_error(j_common_ptr c) {
    JpegReader& self = of(c);
    c->err->format_message(c, self.message);
    std::longjmp(self.jump, 1);
  }
  // A warning means a truncated or corrupt scan that the library would paper
  // over: it fails the decode. Trace messages (level >= 0) are dropped.
  static void on_message(j_common_ptr c, int level) {
    if (level < 0) on_error(c);
  }
  static void on_progress(j_common_ptr c) {
    JpegReader& self = of(c);
    if (self.cancelled()) self.fail("decoding was stopped");
    if (self.cinfo.input_scan_number > MAX_JPEG_SCANS) self.fail("more than 500 scans");
  }
};

bool jpeg_read_head(JpegReader& r, std::span<const std::uint8_t> data) {
  if (setjmp(r.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.cinfo.progress = &r.progress;
  jpeg_mem_src(&r.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  return true;
}

bool jpeg_output_size(JpegReader& r, unsigned num) {
  if (setjmp(r.jump)) return false;
  r.cinfo.scale_num = num;
  r.cinfo.scale_denom = 8;
  jpeg_calc_output_dimensions(&r.cinfo);
  return true;
}

bool jpeg_start(JpegReader& r) {
  if (setjmp(r.jump)) return false;
  jpeg_start_decompress(&r.cinfo);
  return true;
}

bool jpeg_read_rows(JpegReader& r, std::uint8_t* row, RowSink* sink) {
  if (setjmp(r.jump)) return false;
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    if (r.cancelled()) r.fail("decoding was stopped");
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&r.cinfo, rows, 1) != 1) r.fail("no row decoded");
    sink->row(row);
  }
  jpeg_finish_decompress(&r.cinfo);  // reads on to the end of the image, where a fault still counts
  return true;
}

}  // namespace

Result<void, ImageDecodeError> decode_jpeg(std::span<const std::uint8_t> data, RowSink& sink,
                                           const std::atomic<bool>* cancel) {
  JpegReader r(cancel);
  if (!jpeg_read_head(r, data)) return err(r.error());
  jpeg_decompress_struct& c = r.cinfo;
  if (c.arith_code) return err(ImageDecodeError{"JPEG: arithmetic-coded images are not supported"});
  const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
  const int channels = grey ? 1 : 3;
  const std::uint64_t w = c.image_width, h = c.image_height;
  const std::uint64_t full = w * h * std::uint64_t(channels);
  if (full > IMAGE_ALLOC_LIMIT) return err(image_too_large(full));

  // Every block of a component costs at least one bit of entropy-coded data
  // (a Huffman code for its DC value, in the first scan that holds it), and
  // at least one component is coded. A progressive frame is held whole as
  // coefficients (64 of 2 bytes per block, at any output scale): count those
  // too, or a small file announcing a large frame could claim about a gigabyte.
  std::uint64_t fewest_blocks = UINT64_MAX, coefficient_bytes = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const std::uint64_t blocks =
        std::uint64_t(c.comp_info[i].width_in_blocks) * c.comp_info[i].height_in_blocks;
    fewest_blocks = std::min(fewest_blocks, blocks);
    coefficient_bytes += blocks * 64 * 2;
  }
  if (c.progressive_mode && coefficient_bytes > IMAGE_ALLOC_LIMIT)
    return err(image_too_large(coefficient_bytes));
  // So a file too short to hold the frame announced is refused before any
  // work that grows with the frame rather than with the data.
  if (fewest_blocks > std::uint64_t(data.size()) * 8) {
    return err(ImageDecodeError{"JPEG: " + std::to_string(data.size()) + " bytes cannot hold a " +
                                std::to_string(w) + "×" + std::to_string(h) + " image"});
  }

  // The smallest DCT scale (num/8, at most 1) whose output still covers the wanted size.
  const ImageSize at_least = sink.wanted_size({std::uint32_t(w), std::uint32_t(h)});
  unsigned num = 8;
  for (unsigned n = 1; n < 8; ++n) {
    if ((w * n + 7) / 8 >= at_least.width && (h * n + 7) / 8 >= at_least.height) {
      num = n;
      break;
    }
  }
  c.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  if (!jpeg_output_size(r, num)) return err(r.error());
  if (!jpeg_start(r)) return err(r.error());
  if (c.output_components != channels) return err(ImageDecodeError{"JPEG: unexpected pixel layout"});
  sink.begin(c.output_width, c.output_height, channels);
  std::vector<std::uint8_t> row(std::size_t(c.output_width) * std::size_t(channels));
  if (!jpeg_read_rows(r, row.data(), &sink)) return err(r.error());
  return Ok{};
}

}  // namespace orbilux
