// The names of the cache's wallpaper files: the intake makes them, and the
// prune deletes only files that bear them, since the cache folder may be a
// link to a folder of the user's own pictures. Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>

#include "image/image_decoder.h"
#include "util/uuid.h"

namespace orbilux {

// At most 48 characters of the id, each one that is not an ASCII letter,
// digit or '-' written as '_'; "hubble" for an empty id.
std::string file_stem_for_id(std::string_view id);

// "<stem of id>-<first 8 hex digits of uuid>.<jpg|png|webp>": a fresh UUID
// for each file gives the same image imported twice two names.
std::string cache_file_name(std::string_view id, const Uuid& uuid, ImageFormat format);

// Whether `name` is one that cache_file_name gives: a stem of 1 to 48 ASCII
// letters, digits, '_' or '-', a '-', eight lower-case hexadecimal digits, a
// '.' and "jpg", "png" or "webp".
bool is_cache_file_name(std::string_view name);

}  // namespace orbilux
