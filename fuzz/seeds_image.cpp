// Writes small sound images of every accepted kind into the folder argv[1],
// as seeds for fuzz_image.
#include <cstdio>
#include <filesystem>
#include <string>

#include "image/test_images.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  namespace t = orbilux::cache_test;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  t::write_file(dir / "seed-baseline.jpg", t::make_jpeg(40, 24, 80));
  t::write_file(dir / "seed-progressive.jpg", t::make_jpeg(40, 24, 80, true));
  t::write_file(dir / "seed-rgb.png", t::make_png(17, 9, 3));
  t::write_file(dir / "seed-rgba16.png", t::make_png(9, 17, 4, 16));
  t::write_file(dir / "seed-grey-interlaced.png", t::make_png(13, 11, 1, 8, true));
  t::write_file(dir / "seed-lossy.webp", t::make_webp(24, 16));
  t::write_file(dir / "seed-alpha.webp", t::make_webp(16, 24, true));
  return 0;
}
