/*
 * Tests cache intake end to end in a scratch folder. import_to_cache is run on generated JPEG, PNG
 * and WebP files. The checks cover which sizes and shapes pass, the error variant and text for
 * each refusal, and the copied bytes, hash and decoded preview. They also check that refused
 * inputs never create the cache folder. The Intake fixture writes inputs into its ScratchDir, and
 * loops reuse one input name, so each import overwrites the last input. Further tests cover
 * file_stem_for_id, how cache_dir picks its folder from the environment, and both SHA-256 helpers.
 */
#include "cache/cache_intake.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "cache/preview.h"
#include "image/test_images.h"
#include "jpeg/jpeg_validator.h"

namespace orbilux {
namespace {

using cache_test::Bytes;
using cache_test::ScratchDir;

// Header fields and RGB pixels of a decoded preview. Width and height stay 0 and colorspace stays
// -1 when the header could not be read.
struct Jpeg {
  int width = 0, height = 0, colorspace = -1;
  Bytes rgb;
};

// Decodes base64 without validation. Each character adds six bits to acc, and once eight or more
// bits are pending the top eight come out as a byte; '=' ends the input. Four characters give 24
// bits and so three bytes. Older bits left in acc are dropped by the uint8 cast and by the
// wrapping uint32 shift.
Bytes base64_decode(const std::string& s) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    acc = (acc << 6) | std::uint32_t(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(std::uint8_t(acc >> bits));
    }
  }
  return out;
}

// Decodes a preview data URL back into RGB pixels.
Jpeg decode_preview(const std::string& url) {
  // Fails the test unless the URL starts with the JPEG base64 prefix, but decodes the remainder
  // either way.
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  const Bytes jpeg = base64_decode(url.substr(prefix.size()));
  Jpeg j;
  tjhandle t = tjInitDecompress();
  int sub = 0;
  // Pixels are read only when the header parses. Pitch 0 means tightly packed rows of width×3
  // bytes, matching the buffer size.
  if (tjDecompressHeader3(t, jpeg.data(), jpeg.size(), &j.width, &j.height, &sub, &j.colorspace) == 0) {
    j.rgb.resize(std::size_t(j.width) * j.height * 3);
    EXPECT_EQ(tjDecompress2(t, jpeg.data(), jpeg.size(), j.rgb.data(), j.width, 0, j.height, TJPF_RGB, 0), 0);
  }
  tjDestroy(t);
  return j;
}

// Each test gets its own scratch folder, so cache contents never carry over between tests.
class Intake : public ::testing::Test {
 protected:
  std::filesystem::path put(const std::string& name, const Bytes& b) {
    auto p = scratch.path() / name;
    cache_test::write_file(p, b);
    return p;
  }
  // The cache folder is not made here; import_to_cache creates it on the first accepted file,
  // which lets refusal tests check that it never appears.
  std::filesystem::path cache() const { return scratch.path() / "Orbilux" / "Wallpapers"; }
  ScratchDir scratch;
};

TEST_F(Intake, SizeAndShapeRules) {
  struct Case {
    std::uint32_t w, h;
    int outcome;  // 0 accepted, 1 ResolutionTooLow, 2 BadAspect
  };
  // 1919 and 1079 each miss a minimum by one. 1980/1800 is 1.1 and 2808/1080 is 2.6, both on the
  // inclusive bounds. 2809/1080 (about 2.6009) and 1920/1746 (about 1.0997) fall just outside.
  // 1000×2000 is refused for size before its shape is looked at. 4000×4000 passes the size rule
  // with an aspect of 1.
  const Case cases[] = {
      {1920, 1080, 0}, {1919, 1080, 1}, {1920, 1079, 1}, {1980, 1800, 0}, {2808, 1080, 0},
      {2809, 1080, 2}, {1920, 1746, 2}, {1000, 2000, 1}, {4000, 4000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto src = put("in.jpg", cache_test::make_jpeg(c.w, c.h, 60));
    auto r = import_to_cache(cache(), src, "heic1509a");
    if (c.outcome == 0) {
      ASSERT_TRUE(r.ok()) << fmt_cache_error(r.error());
      EXPECT_EQ(r->width, c.w);
      EXPECT_EQ(r->height, c.h);
      continue;
    }
    ASSERT_FALSE(r.ok());
    const std::string dims = std::to_string(c.w) + "\xC3\x97" + std::to_string(c.h);
    if (c.outcome == 1) {
      auto* e = std::get_if<CacheError::ResolutionTooLow>(&r.error().value);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->width, c.w);
      EXPECT_EQ(e->height, c.h);
      EXPECT_EQ(fmt_cache_error(r.error()), "Image resolution (" + dims +
                                                ") is below the 1920\xC3\x97"
                                                "1080 wallpaper threshold");
    } else {
      ASSERT_NE(std::get_if<CacheError::BadAspect>(&r.error().value), nullptr);
      EXPECT_EQ(fmt_cache_error(r.error()),
                "Image aspect ratio (" + dims + ") is not suitable for a widescreen desktop");
    }
  }
  // Only the accepted ones reached the cache.
  int files = 0;
  // Every accepted import adds a file with a fresh name while the input is overwritten outside the
  // cache, so the count must equal the three accepted cases.
  for (auto& e : std::filesystem::directory_iterator(cache())) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST_F(Intake, AcceptedJpegHasNameHashPreviewAndUnchangedSource) {
  const Bytes bytes = cache_test::make_jpeg(1920, 1080);
  const auto src = put("hubble-dl-x.tmp", bytes);
  // The same source imported twice must give two different files, since each name takes a fresh
  // UUID, but one content hash.
  auto a = import_to_cache(cache(), src, "heic1509a");
  auto b = import_to_cache(cache(), src, "heic1509a");
  ASSERT_TRUE(a.ok()) << fmt_cache_error(a.error());
  ASSERT_TRUE(b.ok());
  const std::regex name("heic1509a-[0-9a-f]{8}\\.jpg");
  EXPECT_TRUE(std::regex_match(a->path.filename().string(), name)) << a->path;
  EXPECT_EQ(a->path.parent_path(), cache());
  EXPECT_NE(a->path, b->path);
  EXPECT_EQ(a->content_hash, b->content_hash);
  EXPECT_EQ(a->content_hash, sha256_hex(bytes));
  EXPECT_EQ(cache_test::read_file(a->path), bytes);
  EXPECT_EQ(cache_test::read_file(src), bytes);  // the downloaded file is left alone
  ASSERT_TRUE(a->preview_data_url.has_value());
  const Jpeg p = decode_preview(*a->preview_data_url);
  // 840×473 is the preview size expected for a 1920×1080 source: the same 16:9 shape, 840 pixels
  // wide.
  EXPECT_EQ(p.width, 840);
  EXPECT_EQ(p.height, 473);
}

TEST_F(Intake, PngWithAlphaKeepsItsBytesAndLosesAlphaInThePreview) {
  // One colour everywhere, alpha from 0 to 255: dropping alpha (rather than
  // blending onto black) keeps the colour in the whole preview.
  Bytes px(std::size_t(1920) * 1080 * 4);
  // Pixel i/4 lies in column (i/4) % 1920, so alpha rises from 0 in column 0 to 255 in column 1919
  // on every row.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200, px[i + 1] = 100, px[i + 2] = 50, px[i + 3] = std::uint8_t((i / 4) % 1920 * 255 / 1919);
  }
  const Bytes png = cache_test::make_png(1920, 1080, 4, 8, false, &px);
  const auto src = put("in.tmp", png);
  auto r = import_to_cache(cache(), src, "potw2001a");
  ASSERT_TRUE(r.ok()) << fmt_cache_error(r.error());
  EXPECT_EQ(r->path.extension(), ".png");
  EXPECT_EQ(cache_test::read_file(r->path), png);
  EXPECT_EQ(r->content_hash, sha256_hex(png));
  ASSERT_TRUE(r->preview_data_url);
  const Jpeg p = decode_preview(*r->preview_data_url);
  EXPECT_EQ(p.width, 840);
  EXPECT_EQ(p.height, 473);
  EXPECT_NE(p.colorspace, TJCS_CMYK);
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
    // A tolerance of 6 allows for JPEG compression loss in the preview.
    ASSERT_NEAR(p.rgb[i], 200, 6);
    ASSERT_NEAR(p.rgb[i + 1], 100, 6);
    ASSERT_NEAR(p.rgb[i + 2], 50, 6);
  }
}

TEST_F(Intake, OtherAcceptedFormats) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* ext;
  };
  const Case cases[] = {
      {"webp", cache_test::make_webp(1920, 1080), ".webp"},
      {"webp with alpha", cache_test::make_webp(2000, 1200, true), ".webp"},
      {"16-bit grey png", cache_test::make_png(1920, 1080, 1, 16), ".png"},
      {"interlaced png", cache_test::make_png(1920, 1080, 3, 8, true), ".png"},
      {"progressive jpeg", cache_test::make_jpeg(1920, 1200, 80, true), ".jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The id is empty for every case, so each name must begin with the fallback stem "hubble-".
    auto r = import_to_cache(cache(), put("in.tmp", c.bytes), "");
    ASSERT_TRUE(r.ok()) << fmt_cache_error(r.error());
    EXPECT_EQ(r->path.extension(), c.ext);
    EXPECT_EQ(r->path.filename().string().rfind("hubble-", 0), 0u);
    EXPECT_TRUE(r->preview_data_url.has_value());
  }
}

TEST_F(Intake, InvalidImages) {
  const Bytes png = cache_test::make_png(1920, 1080);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string reason_part;
  };
  // The GIF and BMP headers declare a large widescreen size, so only format detection can refuse
  // them. The cut PNG and WebP files pass the header-based rules and fail in the decoder.
  const Case cases[] = {
      {"gif", cache_test::make_gif_header(4000, 2000), "GIF"},
      {"bmp", cache_test::make_bmp_header(4000, 2000), "BMP"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not JPEG, PNG or WebP"},
      {"empty", Bytes{}, "not JPEG, PNG or WebP"},
      // Cut after the header: size, shape and hash pass; the decode fails.
      {"png cut after its header", Bytes(png.begin(), png.begin() + png.size() / 2), "PNG: "},
      {"png without IEND", Bytes(png.begin(), png.end() - 12), "PNG: "},
      {"webp cut",
       [] {
         Bytes w = cache_test::make_webp(1920, 1080);
         w.resize(w.size() / 2);
         return w;
       }(),
       "WebP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import_to_cache(cache(), put("in.tmp", c.bytes), "id");
    ASSERT_FALSE(r.ok());
    auto* e = std::get_if<CacheError::InvalidImage>(&r.error().value);
    ASSERT_NE(e, nullptr) << fmt_cache_error(r.error());
    EXPECT_NE(e->reason.find(c.reason_part), std::string::npos) << e->reason;
    EXPECT_EQ(fmt_cache_error(r.error()), "Downloaded file was not a valid or complete image: " + e->reason);
  }
  // No case reached the copy step, so the cache folder was never created.
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(Intake, JpegCutInItsScanFailsTheStructureCheck) {
  const Bytes jpeg = cache_test::make_jpeg(1920, 1080, 90);
  // Keeping three fifths of the bytes cuts the file inside its scan data while leaving the header
  // intact.
  const Bytes cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 3 / 5));
  auto r = import_to_cache(cache(), put("in.tmp", cut), "id");
  ASSERT_FALSE(r.ok());
  auto* e = std::get_if<CacheError::InvalidImage>(&r.error().value);
  ASSERT_NE(e, nullptr) << fmt_cache_error(r.error());
  // The header is whole, so the size rules pass and the structure check speaks.
  auto check = validate_jpeg(cut);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(e->reason, check.error().message);
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(Intake, JpegAboveTheDownloadCapIsRefusedUnread) {
  // A whole picture followed by zeros (a sparse file, no disk used), one byte past the cap.
  const auto file = put("in.tmp", cache_test::make_jpeg(1920, 1080, 50));
  // resize_file pads the valid JPEG with zeros to one byte past MAX_IMAGE_FILE_BYTES. The header
  // still says 1920×1080, so only the whole-file read cap can refuse it.
  std::filesystem::resize_file(file, MAX_IMAGE_FILE_BYTES + 1);
  auto r = import_to_cache(cache(), file, "id");
  ASSERT_FALSE(r.ok());
  auto* e = std::get_if<CacheError::InvalidImage>(&r.error().value);
  ASSERT_NE(e, nullptr) << fmt_cache_error(r.error());
  // A file over the cap is reported as an invalid image with this text, not as an I/O error (see
  // read_failure).
  EXPECT_EQ(e->reason, "the file is larger than 104857600 bytes");
  EXPECT_FALSE(std::filesystem::exists(cache()));
  // The refusal leaves the source file at its full size.
  EXPECT_EQ(std::filesystem::file_size(file), MAX_IMAGE_FILE_BYTES + 1);
}

TEST_F(Intake, MissingFileAndUnwritableCache) {
  // A source that cannot be opened is reported as an InvalidImage that carries the ENOENT text,
  // not as an Io error.
  auto missing = import_to_cache(cache(), scratch.path() / "nope.tmp", "id");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(fmt_cache_error(missing.error()), "Downloaded file was not a valid or complete image: " +
                                                  IoError::from_errno(ENOENT).description());

  // The cache folder's place is taken by a plain file.
  const auto blocker = put("blocker", Bytes{1});
  // create_directories cannot make a folder beneath a regular file, so the folder step fails with
  // an OS error code and is reported as Io.
  auto r =
      import_to_cache(blocker / "Wallpapers", put("in.jpg", cache_test::make_jpeg(1920, 1080, 50)), "id");
  ASSERT_FALSE(r.ok());
  auto* io = std::get_if<CacheError::Io>(&r.error().value);
  ASSERT_NE(io, nullptr) << fmt_cache_error(r.error());
  EXPECT_EQ(fmt_cache_error(r.error()).rfind("Cache file I/O error: ", 0), 0u);
  EXPECT_TRUE(io->error.os_code().has_value());
}

TEST(FileStem, FromId) {
  // '!' and the two-byte character each become one '_', the four-byte character is one '_', dots
  // are not stem characters, and 60 x's stop at 48. In the last case the two-byte character is the
  // 48th and becomes '_', and "zz" falls past the limit.
  const std::pair<std::string, std::string> cases[] = {
      {"heic1509a", "heic1509a"},
      {"a.b/c", "a_b_c"},
      {"", "hubble"},
      {"potw_2001-A", "potw_2001-A"},
      {"caf\xC3\xA9!", "caf__"},  // one '_' per character, not per byte
      {"\xF0\x9F\x94\xAD", "_"},  // a four-byte character
      {"..", "__"},
      {std::string(60, 'x'), std::string(48, 'x')},
      {std::string(47, 'x') + "\xC3\xA9zz", std::string(47, 'x') + "_"},
  };
  for (const auto& [id, stem] : cases) EXPECT_EQ(file_stem_for_id(id), stem) << id;
}

TEST(CacheDir, LocalDataFolderOrTheUsersHome) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies are taken because the pointers getenv returned may not survive the setenv and unsetenv
  // calls that follow.
  const std::string saved_data = old_data ? old_data : "", saved_home = old_home ? old_home : "";
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // With XDG_DATA_HOME set, the cache folder sits beneath it.
  EXPECT_EQ(cache_dir().value(), std::filesystem::path("/srv/data/Orbilux/Wallpapers"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // Not the shared temporary folder: the password database knows the home.
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  // With neither variable set, the folder is under .local/share in the home that the password
  // database gives.
  EXPECT_EQ(cache_dir().value(), std::filesystem::path(user->pw_dir) / ".local/share/Orbilux/Wallpapers");
  // Only variables that were set before are restored; ones that were unset stay unset.
  if (old_data) ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(Sha256, FilesAndBytes) {
  ScratchDir dir;
  const auto p = dir.path() / "f";
  cache_test::write_file(p, Bytes{'a', 'b', 'c'});
  auto h = hash_file_sha256(p);
  ASSERT_TRUE(h.ok());
  // The digest of the three bytes "abc". The next check hashes an empty file, whose first read
  // already returns 0.
  EXPECT_EQ(*h, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  cache_test::write_file(p, Bytes{});
  EXPECT_EQ(*hash_file_sha256(p), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Larger than one read piece.
  const Bytes big(200000, 0x5A);
  cache_test::write_file(p, big);
  EXPECT_EQ(*hash_file_sha256(p), sha256_hex(big));
  auto missing = hash_file_sha256(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  // A missing file fails at open and keeps its OS code, ENOENT.
  EXPECT_EQ(missing.error().os_code(), ENOENT);
}

}  // namespace
}  // namespace orbilux
