// Small JPEG files made with libjpeg for the structure check's tests and fuzz seeds:
// baseline or progressive, grey or YCbCr with any sampling, optional restart interval.
// Header-only so that only the programs that link libjpeg pull it in. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace orbilux::jpeg_test {

struct TestJpegOptions {
  int width = 64;
  int height = 48;
  bool grey = false;
  int luma_h = 1;  // luma sampling factors; chroma stays 1x1 (2x2 gives 4:2:0)
  int luma_v = 1;
  int quality = 90;
  bool progressive = false;
  int restart_interval = 0;     // in MCUs; 0: none
  bool optimize = false;        // per-image Huffman tables instead of the standard ones
  bool separate_scans = false;  // sequential, one scan per component (non-interleaved)
  std::uint32_t seed = 1;
};

// Smooth gradients plus noise, so the entropy-coded data has realistic variety.
inline std::vector<std::uint8_t> test_pixels(int width, int height, int channels, std::uint32_t seed) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                               static_cast<std::size_t>(channels));
  std::uint32_t state = seed * 2654435761u + 12345u;
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>((state >> 24) % 25) - 12;
        const int base = (x * 255 / (width > 1 ? width - 1 : 1) * (c + 1) +
                          y * 255 / (height > 1 ? height - 1 : 1) * (3 - c)) /
                         4;
        int v = base + noise;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        px[i++] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return px;
}

inline std::vector<std::uint8_t> make_test_jpeg(const TestJpegOptions& o) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  const int channels = o.grey ? 1 : 3;
  cinfo.image_width = static_cast<JDIMENSION>(o.width);
  cinfo.image_height = static_cast<JDIMENSION>(o.height);
  cinfo.input_components = channels;
  cinfo.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  if (!o.grey) {
    cinfo.comp_info[0].h_samp_factor = o.luma_h;
    cinfo.comp_info[0].v_samp_factor = o.luma_v;
    for (int c = 1; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
  cinfo.restart_interval = static_cast<unsigned int>(o.restart_interval);
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_scan_info scans[3]{};
  if (o.separate_scans && !o.progressive) {
    for (int c = 0; c < channels; ++c) {
      scans[c].comps_in_scan = 1;
      scans[c].component_index[0] = c;
      scans[c].Ss = 0;
      scans[c].Se = 63;
    }
    cinfo.scan_info = scans;
    cinfo.num_scans = channels;
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> px = test_pixels(o.width, o.height, channels, o.seed);
  const std::size_t stride = static_cast<std::size_t>(o.width) * static_cast<std::size_t>(channels);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = px.data() + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> result(out, out + out_size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}

}  // namespace orbilux::jpeg_test
