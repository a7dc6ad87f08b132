#include "cache/preview.h"

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <new>

#include "util/base64.h"

namespace orbilux {
namespace {

// The first room for a preview's bytes; it doubles while the encoder needs more.
constexpr std::size_t JPEG_OUTPUT_CHUNK = std::size_t(64) << 10;

// The JPEG encoder on libjpeg's own API (the library decode_jpeg uses too), its
// bytes written into `out`. Not jpeg_mem_dest: after that one has grown its
// buffer, an error leaves the caller a freed buffer's address and the new one
// unowned. libjpeg reports errors by longjmp: keep C++ objects out of the
// frames that call setjmp, as the JPEG reader does.
struct JpegWriter {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_destination_mgr dest{};
  std::jmp_buf jump{};
  std::vector<std::uint8_t> out;

  JpegWriter() {
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = &JpegWriter::on_error;
    err.emit_message = &JpegWriter::on_message;
    dest.init_destination = &JpegWriter::on_start;
    dest.empty_output_buffer = &JpegWriter::on_full;
    dest.term_destination = &JpegWriter::on_end;
    cinfo.client_data = this;
  }
  ~JpegWriter() { jpeg_destroy_compress(&cinfo); }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  static JpegWriter& of(j_common_ptr c) { return *static_cast<JpegWriter*>(c->client_data); }
  static JpegWriter& of(j_compress_ptr c) { return *static_cast<JpegWriter*>(c->client_data); }

  [[noreturn]] static void on_error(j_common_ptr c) { std::longjmp(of(c).jump, 1); }
  // Warnings and traces of an encode say nothing the caller could act on.
  static void on_message(j_common_ptr, int) {}

  // Room after the first `used` bytes of `out`; no memory for it is the encoder's error.
  void make_room(std::size_t used) {
    bool grown = true;
    try {
      out.resize(used + std::max(used, JPEG_OUTPUT_CHUNK));
    } catch (const std::bad_alloc&) {
      grown = false;
    }
    if (!grown) std::longjmp(jump, 1);
    dest.next_output_byte = out.data() + used;
    dest.free_in_buffer = out.size() - used;
  }
  static void on_start(j_compress_ptr c) { of(c).make_room(0); }
  // Called when the whole of `out` is written.
  static boolean on_full(j_compress_ptr c) {
    JpegWriter& self = of(c);
    self.make_room(self.out.size());
    return TRUE;
  }
  static void on_end(j_compress_ptr c) {
    JpegWriter& self = of(c);
    self.out.resize(self.out.size() - self.dest.free_in_buffer);
  }
};

// The settings are those of TurboJPEG's tjCompress2, which made the previews
// before: YCbCr 4:2:0 for RGB (libjpeg's default), one grey component for grey,
// baseline, standard Huffman tables, and the fast integer DCT below quality 96.
bool jpeg_encode(JpegWriter& w, const std::uint8_t* pixels, ImageSize size, int channels, int quality) {
  if (setjmp(w.jump)) return false;
  jpeg_create_compress(&w.cinfo);
  w.cinfo.dest = &w.dest;
  w.cinfo.image_width = size.width;
  w.cinfo.image_height = size.height;
  w.cinfo.input_components = channels;
  w.cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&w.cinfo);
  jpeg_set_quality(&w.cinfo, quality, TRUE);
  w.cinfo.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_IFAST;
  jpeg_start_compress(&w.cinfo, TRUE);
  const std::size_t stride = std::size_t(size.width) * std::size_t(channels);
  while (w.cinfo.next_scanline < w.cinfo.image_height) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t(w.cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&w.cinfo, &row, 1);
  }
  jpeg_finish_compress(&w.cinfo);
  return true;
}

}  // namespace

ImageSize preview_size(ImageSize full) {
  if (full.width == 0 || full.height == 0) return {1, 1};
  const double ratio = std::min(double(PREVIEW_MAX_WIDTH) / double(full.width),
                                double(PREVIEW_MAX_HEIGHT) / double(full.height));
  auto side = [&](std::uint32_t v) {
    const double r = std::round(double(v) * ratio);  // halves away from zero
    return r < 1.0 ? std::uint32_t(1) : std::uint32_t(r);
  };
  return {side(full.width), side(full.height)};
}

ImageSize PreviewBuilder::wanted_size(ImageSize full) {
  if (!target_) target_ = preview_size(full);
  return *target_;
}

void PreviewBuilder::begin(std::uint32_t width, std::uint32_t height, int channels) {
  if (!target_) target_ = preview_size({width, height});
  source_ = {width, height};
  channels_ = channels;
  if (width != target_->width || height != target_->height) {
    resampler_.emplace(source_, *target_, channels);
  } else {
    resampler_.reset();
    exact_.clear();
    exact_.reserve(std::size_t(width) * height * channels);
  }
}

void PreviewBuilder::row(const std::uint8_t* pixels) {
  if (resampler_) {
    resampler_->push_row(pixels);
  } else {
    exact_.insert(exact_.end(), pixels, pixels + std::size_t(source_.width) * channels_);
  }
}

std::optional<std::string> PreviewBuilder::data_url() const {
  std::vector<std::uint8_t> pixels;
  if (resampler_) {
    if (!resampler_->complete()) return std::nullopt;
    pixels = resampler_->finish();
  } else {
    if (source_.width == 0 || exact_.size() != std::size_t(source_.width) * source_.height * channels_) {
      return std::nullopt;
    }
    pixels = exact_;
  }
  auto jpeg = encode_jpeg(pixels, *target_, channels_, PREVIEW_JPEG_QUALITY);
  if (!jpeg) return std::nullopt;
  return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels, ImageSize size,
                                                     int channels, int quality) {
  if ((channels != 1 && channels != 3) || size.width == 0 || size.height == 0 || quality < 0 ||
      quality > 100 || pixels.size() != std::size_t(size.width) * size.height * channels) {
    return std::nullopt;
  }
  JpegWriter writer;
  if (!jpeg_encode(writer, pixels.data(), size, channels, quality)) return std::nullopt;
  return std::move(writer.out);
}

std::optional<std::string> preview_data_url(const DecodedImage& image) {
  const int ch = image.channels;
  if (ch < 1 || ch > 4 || image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * std::size_t(ch)) {
    return std::nullopt;
  }
  const int out_ch = ch <= 2 ? 1 : 3;  // the alpha channel is dropped
  PreviewBuilder builder;
  (void)builder.wanted_size({image.width, image.height});
  builder.begin(image.width, image.height, out_ch);
  std::vector<std::uint8_t> row(std::size_t(image.width) * out_ch);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + std::size_t(y) * image.width * ch;
    if (ch == out_ch) {
      builder.row(src);
      continue;
    }
    for (std::uint32_t x = 0; x < image.width; ++x) {
      for (int c = 0; c < out_ch; ++c) row[std::size_t(x) * out_ch + c] = src[std::size_t(x) * ch + c];
    }
    builder.row(row.data());
  }
  return builder.data_url();
}

std::optional<std::string> preview_for_file(const std::filesystem::path& path) {
  PreviewBuilder builder;
  if (!decode_image_file(path, builder)) return std::nullopt;
  return builder.data_url();
}

}  // namespace orbilux
