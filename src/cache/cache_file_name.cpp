/*
 * Builds and recognises the names of cache files. file_stem_for_id turns an id into at most 48
 * safe ASCII characters, and cache_file_name appends a hyphen, eight characters of a UUID and an
 * extension chosen by image format. is_cache_file_name works backwards from the last dot and
 * accepts exactly that shape. Both directions share the stem character set, the stem limit, the
 * digit count and the extension list, so changing one of these constants changes both what is
 * written and what counts as a cache file.
 */
#include "cache/cache_file_name.h"

#include <cstddef>

namespace orbilux {
namespace {

constexpr std::size_t MAX_STEM_CHARS = 48;
constexpr std::size_t RANDOM_HEX_DIGITS = 8;
constexpr std::string_view EXTENSIONS[] = {"jpg", "png", "webp"};

// An id's '_' is not a stem character, but it still comes out unchanged because '_' is also the
// replacement; is_cache_file_name accepts '_' separately.
bool stem_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Jpeg, and any value not listed in the switch, gets "jpg".
std::string_view extension_for(ImageFormat f) {
  switch (f) {
    case ImageFormat::WebP:
      return EXTENSIONS[2];
    case ImageFormat::Png:
      return EXTENSIONS[1];
    case ImageFormat::Jpeg:
      break;
  }
  return EXTENSIONS[0];
}

}  // namespace

std::string file_stem_for_id(std::string_view id) {
  std::string stem;
  std::size_t chars = 0;
  // chars counts characters written and i counts bytes read, so the 48 limit is in characters; a
  // multibyte character costs one place.
  for (std::size_t i = 0; i < id.size() && chars < MAX_STEM_CHARS; ++chars) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c < 0x80) {
      stem.push_back(stem_char(static_cast<char>(c)) ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // One non-ASCII character (a lead byte and its continuation bytes) is one
    // '_'; a stray byte of broken UTF-8 counts as a character of its own.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Only true continuation bytes (10xxxxxx) are taken, so a sequence cut off by the end of the
    // id or by an ASCII byte stops early, and the next byte is read as its own character.
    std::size_t j = 1;
    while (j < len && i + j < id.size() && (static_cast<unsigned char>(id[i + j]) & 0xC0) == 0x80) ++j;
    stem.push_back('_');
    i += j;
  }
  // The stem is empty only when the id is empty, since every id character yields one output
  // character.
  return stem.empty() ? std::string("hubble") : stem;
}

std::string cache_file_name(std::string_view id, const Uuid& uuid, ImageFormat format) {
  std::string name = file_stem_for_id(id);
  name += '-';
  // Takes the first eight characters of the UUID's simple form; is_cache_file_name accepts them
  // only as lower-case hexadecimal digits.
  name += uuid.simple().substr(0, RANDOM_HEX_DIGITS);
  name += '.';
  name += extension_for(format);
  return name;
}

bool is_cache_file_name(std::string_view name) {
  // Uses the last dot, so "x-3f2a9c1e.jpg.bak" has the extension "bak" and is refused.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  bool known = false;
  for (std::string_view e : EXTENSIONS) known = known || extension == e;
  // Checks that the dot leaves room for eight digits and a hyphen before it; ".jpg", with its dot
  // at 0, fails here before any substring is taken.
  if (!known || dot < RANDOM_HEX_DIGITS + 1) return false;
  const std::string_view random = name.substr(dot - RANDOM_HEX_DIGITS, RANDOM_HEX_DIGITS);
  for (char c : random) {
    if (!lower_hex(c)) return false;
  }
  // For "x-ffffffff.jpg" the dot is at 10, the digits are bytes 2 to 9 and the hyphen is byte 1,
  // which leaves the stem "x".
  const std::size_t hyphen = dot - RANDOM_HEX_DIGITS - 1;
  if (name[hyphen] != '-') return false;
  const std::string_view stem = name.substr(0, hyphen);
  // An empty stem refuses "-3f2a9c1e.jpg". More than 48 characters cannot come from
  // file_stem_for_id, so such a name is not ours.
  if (stem.empty() || stem.size() > MAX_STEM_CHARS) return false;
  for (char c : stem) {
    // Any byte of 0x80 or above fails here, so a stem with non-ASCII text is never taken for a
    // cache file.
    if (!stem_char(c) && c != '_') return false;
  }
  return true;
}

}  // namespace orbilux
