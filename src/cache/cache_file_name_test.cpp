/*
 * Checks that the names cache_file_name makes and the names is_cache_file_name accepts agree. The
 * first test makes names from awkward ids with every format and many fresh UUIDs, and requires
 * each to be recognised. It then fixes the UUID bytes to pin three exact names. The second test
 * lists user-style file names and near misses that must be refused, and checks the 48- and
 * 49-character stem limits.
 */
#include "cache/cache_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace orbilux {
namespace {

TEST(CacheFileName, EveryNameTheIntakeMakesIsRecognised) {
  // These ids cover an ordinary id, an empty one, path characters, a two-byte non-ASCII character,
  // 60 characters cut to 48, underscores with a hyphen, and a lone hyphen.
  const std::string ids[] = {"heic1509a",   "", "a.b/c", "caf\xC3\xA9", std::string(60, 'x'),
                             "potw_2001-A", "-"};
  for (const std::string& id : ids) {
    for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP}) {
      // Twenty random UUIDs per id and format make it likely that names with varied digits are
      // tried, not only one lucky name.
      for (int i = 0; i < 20; ++i) {
        const std::string name = cache_file_name(id, uuid_v4(), format);
        EXPECT_TRUE(is_cache_file_name(name)) << name;
      }
    }
  }
  Uuid uuid;
  // Only the first four bytes reach the name, as "3f2a9c1e"; the rest cannot change the expected
  // strings.
  uuid.bytes = {0x3f, 0x2a, 0x9c, 0x1e, 0xff, 0xff, 0x4f, 0xff,
                0xbf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(cache_file_name("heic1509a", uuid, ImageFormat::Jpeg), "heic1509a-3f2a9c1e.jpg");
  // The dot and the slash each become '_'.
  EXPECT_EQ(cache_file_name("a.b/c", uuid, ImageFormat::Png), "a_b_c-3f2a9c1e.png");
  EXPECT_EQ(cache_file_name("", uuid, ImageFormat::WebP), "hubble-3f2a9c1e.webp");
}

TEST(CacheFileName, OtherNamesAreNotTheCaches) {
  struct Case {
    const char* name;
    bool ours;
  };
  // Exactly 48 characters is the longest stem allowed; 49 is one past it.
  const std::string longest_stem(48, 'x');
  const std::string too_long_stem(49, 'x');
  const Case cases[] = {
      {"heic1509a-3f2a9c1e.jpg", true},
      {"hubble-00000000.png", true},
      {"a-b-c-deadbeef.webp", true},
      {"potw_2001-A-0123abcd.jpg", true},
      {"x-ffffffff.jpg", true},
      {"--01234567.jpg", true},
      // The user's own pictures, and near misses of our names.
      {"IMG_0001.JPG", false},
      {"DSC_1234.jpg", false},
      {"holiday photo.png", false},
      {"heic1509a-3F2A9C1E.jpg", false},   // upper-case digits
      {"heic1509a-3f2a9c1e.JPG", false},   // upper-case extension
      {"heic1509a-3f2a9c1e.jpeg", false},  // not an extension we write
      {"heic1509a-3f2a9c1.jpg", false},    // seven digits
      {"heic1509a-3f2a9c1eb.jpg", false},  // nine digits
      {"heic1509a-3f2a9c1g.jpg", false},   // not hexadecimal
      {"heic1509a_3f2a9c1e.jpg", false},   // no hyphen
      {"-3f2a9c1e.jpg", false},            // no stem
      {"3f2a9c1e.jpg", false},
      {"heic1509a-3f2a9c1e.jpg.bak", false},
      {"heic1509a-3f2a9c1e.jpg~", false},
      {".heic1509a-3f2a9c1e.jpg", false},  // a hidden file
      {"héic-3f2a9c1e.jpg", false},        // a non-ASCII stem
      {"a b-3f2a9c1e.jpg", false},
      {"heic1509a-3f2a9c1e.", false},
      {"heic1509a-3f2a9c1e", false},
      {"", false},
      {".jpg", false},
  };
  // The stem is streamed with each failure, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(is_cache_file_name(c.name), c.ours) << c.name;
  EXPECT_TRUE(is_cache_file_name(longest_stem + "-3f2a9c1e.jpg"));
  EXPECT_FALSE(is_cache_file_name(too_long_stem + "-3f2a9c1e.jpg"));
}

}  // namespace
}  // namespace orbilux
