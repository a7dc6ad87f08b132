// RFC 3339 date-time check (section 5.6), for the description's "pub_date".
#include <string>
#include <string_view>

#include "updater/update_description.h"

namespace orbilux {
namespace {

// Reads the text left to right: pos always points at the next unread character, and each reader
// moves it only past what it accepted.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  // Reads exactly `n` digits.
  Result<int, std::string> digits(std::size_t n, const char* what) {
    int v = 0;
    // Each digit advances pos, so after the year of "2026-..." pos is 4, at the '-'. At most four
    // digits are read, so v cannot overflow.
    for (std::size_t i = 0; i < n; ++i, ++pos) {
      if (at_end()) return err("premature end of input in the " + std::string(what));
      const char c = text[pos];
      if (c < '0' || c > '9')
        return err("invalid character in the " + std::string(what) + " at position " + std::to_string(pos));
      v = v * 10 + (c - '0');
    }
    return v;
  }
  Result<void, std::string> expect(char c, const char* after) {
    if (at_end()) return err("premature end of input after the " + std::string(after));
    if (text[pos] != c)
      return err("expected '" + std::string(1, c) + "' after the " + after + " at position " +
                 std::to_string(pos));
    ++pos;
    return Ok{};
  }
};

// Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must already be 1..12. The range check at the end tests month first, and || stops early, so
  // days[m - 1] stays in bounds.
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

Result<void, std::string> check_rfc3339(std::string_view text) {
  Cursor c{text};
#define TRY(expr)                               \
  do {                                          \
    auto r_ = (expr);                           \
    if (!r_) return err(std::move(r_).error()); \
  } while (0)
// Declares var in the function's own scope, outside the do-while, so later steps and the final
// range check can read it. A failure returns from check_rfc3339 itself.
#define READ(var, n, what)                      \
  int var = 0;                                  \
  do {                                          \
    auto r_ = c.digits(n, what);                \
    if (!r_) return err(std::move(r_).error()); \
    var = r_.value();                           \
  } while (0)
  READ(year, 4, "year");
  TRY(c.expect('-', "year"));
  READ(month, 2, "month");
  TRY(c.expect('-', "month"));
  READ(day, 2, "day");
  if (c.at_end()) return err(std::string("premature end of input: a time is required after the date"));
  // A lowercase t or a space is accepted in place of T.
  if (c.text[c.pos] != 'T' && c.text[c.pos] != 't' && c.text[c.pos] != ' ') {
    return err("expected 'T' between the date and the time at position " + std::to_string(c.pos));
  }
  ++c.pos;
  READ(hour, 2, "hour");
  TRY(c.expect(':', "hour"));
  READ(minute, 2, "minute");
  TRY(c.expect(':', "minute"));
  READ(second, 2, "second");
  // The fraction may have any number of digits, and their value is not checked, but at least one
  // digit must follow the dot.
  if (!c.at_end() && c.text[c.pos] == '.') {
    ++c.pos;
    const std::size_t start = c.pos;
    while (!c.at_end() && c.text[c.pos] >= '0' && c.text[c.pos] <= '9') ++c.pos;
    if (c.pos == start) return err(std::string("expected digits after the decimal point of the seconds"));
  }
  if (c.at_end()) return err(std::string("premature end of input: a time zone offset is required"));
  const char z = c.text[c.pos];
  int off_hour = 0, off_minute = 0;
  if (z == 'Z' || z == 'z') {
    ++c.pos;
  } else if (z == '+' || z == '-') {
    ++c.pos;
    READ(oh, 2, "offset hour");
    TRY(c.expect(':', "offset hour"));
    READ(om, 2, "offset minute");
    off_hour = oh;
    off_minute = om;
  } else {
    return err("expected 'Z' or an offset at position " + std::to_string(c.pos));
  }
#undef READ
#undef TRY
  if (!c.at_end()) return err("trailing input at position " + std::to_string(c.pos));
  // Ranges are tested only after the whole text has parsed, so a syntax fault is reported before a
  // range fault. Second 60 allows a leap second at any time of day, and 2026-02-30 fails on the
  // day count.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60 || off_hour > 23 || off_minute > 59) {
    return err(std::string("input is out of range"));
  }
  return Ok{};
}

}  // namespace orbilux
