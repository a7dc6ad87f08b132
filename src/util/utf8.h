// UTF-8 helpers for text that arrives from outside (archive pages): validation,
// repair with U+FFFD, Unicode White_Space trimming and collapsing. Pure functions,
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbilux {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_well_formed_utf8(std::string_view bytes);

// `bytes` as valid UTF-8: every ill-formed sequence (each maximal subpart, as the
// Unicode standard recommends) becomes U+FFFD. Valid input comes back unchanged.
// Fetchers call this once on a page before handing it to the page readers.
std::string to_valid_utf8(std::string_view bytes);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Decodes the code point at `pos` of valid UTF-8 text and returns its length in bytes.
std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out);

// The text as UTF-16 (surrogate pairs above U+FFFF); each invalid sequence
// becomes one U+FFFD, as to_valid_utf8 reads it.
std::u16string utf8_to_utf16_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// Valid UTF-8 text without White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// Valid UTF-8 text split at runs of White_Space, empty pieces dropped, joined by one space.
std::string collapse_white_space(std::string_view text);

}  // namespace orbilux
