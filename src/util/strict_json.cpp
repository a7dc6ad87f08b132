#include "util/strict_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

namespace orbilux {

JsonValue JsonValue::make_bool(bool b) {
  JsonValue v;
  v.kind_ = Kind::Boolean;
  v.bool_ = b;
  return v;
}

JsonValue JsonValue::make_string(std::string s) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

JsonValue JsonValue::make_integer(bool negative, std::optional<std::uint64_t> magnitude, double approx) {
  JsonValue v;
  v.kind_ = Kind::Number;
  v.integer_ = true;
  v.negative_ = negative;
  v.fits_ = magnitude.has_value();
  v.magnitude_ = magnitude.value_or(0);
  v.double_ = approx;
  return v;
}

JsonValue JsonValue::make_float(double d) {
  JsonValue v;
  v.kind_ = Kind::Number;
  v.negative_ = d < 0;
  v.double_ = d;
  return v;
}

JsonValue JsonValue::make_array() {
  JsonValue v;
  v.kind_ = Kind::Array;
  return v;
}

JsonValue JsonValue::make_object() {
  JsonValue v;
  v.kind_ = Kind::Object;
  return v;
}

std::optional<std::uint64_t> JsonValue::as_uint64() const {
  // Anything written with a minus sign, "-0" included, is no unsigned integer.
  if (kind_ != Kind::Number || !integer_ || !fits_ || negative_) return std::nullopt;
  return magnitude_;
}

std::string_view JsonValue::kind_name() const {
  switch (kind_) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return "a boolean";
    case Kind::Number:
      if (!integer_) return "a floating-point number";
      if (negative_) return "a negative integer";
      return "an integer";
    case Kind::String:
      return "a string";
    case Kind::Array:
      return "an array";
    case Kind::Object:
      return "an object";
  }
  return "a value";
}

namespace {

// nlohmann refuses a number beyond a double's range ("1e400", an integer of
// 400 digits) as a parse error and stops there, although it is well-formed
// JSON that a record may well skip. Such numbers are swapped for a plain 0
// before a second parse, and the tree builder puts back, at the same place in
// the order of numbers, an infinite value of the written form.
struct BigNumber {
  std::size_t index;  // among the document's numbers, from 0
  bool negative;
  bool integer;
};

// Exactly one JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// The text with every well-formed number beyond a double's range written as 0;
// `found` gets where they were. Strings are stepped over whole, so only the
// numbers nlohmann itself would read are counted. A text that is not JSON may
// be counted wrongly, but it fails the second parse all the same: only a
// well-formed number is ever replaced, and only by another one.
std::string tame_big_numbers(std::string_view text, std::vector<BigNumber>& found) {
  std::string out;
  out.reserve(text.size());
  std::size_t index = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && std::strchr("0123456789+-.eE", text[j]) != nullptr && text[j] != '\0') ++j;
    const std::string_view token = text.substr(i, j - i);
    const std::string copy(token);  // strtod needs its end
    if (is_json_number(token) && !std::isfinite(std::strtod(copy.c_str(), nullptr))) {
      found.push_back({index, token[0] == '-', token.find_first_of(".eE") == std::string_view::npos});
      out.push_back('0');
    } else {
      out.append(token);
    }
    ++index;
    i = j;
  }
  return out;
}

// Builds the JsonValue tree from nlohmann's SAX events, refusing nesting past the limit.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  explicit TreeBuilder(const std::vector<BigNumber>& big) : big_(big) {}

  bool null() { return place(JsonValue::make_null()); }
  bool boolean(bool b) { return place(JsonValue::make_bool(b)); }
  bool number_integer(json::number_integer_t n) {
    if (place_big()) return true;
    // nlohmann reports only integers written with a minus sign here ("-0" as 0).
    const std::uint64_t magnitude = std::uint64_t(0) - static_cast<std::uint64_t>(n);
    return place(JsonValue::make_integer(true, magnitude, static_cast<double>(n)));
  }
  bool number_unsigned(json::number_unsigned_t n) {
    if (place_big()) return true;
    return place(JsonValue::make_integer(false, n, static_cast<double>(n)));
  }
  bool number_float(json::number_float_t d, const std::string& text) {
    if (place_big()) return true;
    // Integers beyond 64 bits arrive here too; only the written form tells them apart.
    if (text.find_first_of(".eE") == std::string::npos) {
      return place(JsonValue::make_integer(!text.empty() && text[0] == '-', std::nullopt, d));
    }
    return place(JsonValue::make_float(d));
  }
  bool string(std::string& s) { return place(JsonValue::make_string(std::move(s))); }
  bool binary(json::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(JsonValue::make_object()); }
  bool key(std::string& k) {
    stack_.back()->members().push_back(JsonMember{std::move(k), JsonValue()});
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) { return open(JsonValue::make_array()); }
  bool end_array() {
    stack_.pop_back();
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (e.id == 406) number_overflow_ = true;
    if (error_.empty()) error_ = e.what();
    return false;
  }

  JsonValue take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }
  bool number_overflow() const { return number_overflow_; }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Stores a finished scalar (or a fresh container) where the parser stands; returns its slot.
  JsonValue* slot(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    JsonValue* parent = stack_.back();
    if (parent->is_array()) {
      parent->items().push_back(std::move(v));
      return &parent->items().back();
    }
    parent->members().back().value = std::move(v);
    return &parent->members().back().value;
  }

  bool place(JsonValue v) {
    slot(std::move(v));
    return true;
  }

  // Places the infinite value when this number is one of the replaced ones.
  bool place_big() {
    const std::size_t index = numbers_++;
    if (next_big_ >= big_.size() || big_[next_big_].index != index) return false;
    const BigNumber& b = big_[next_big_++];
    const double inf = b.negative ? -HUGE_VAL : HUGE_VAL;
    place(b.integer ? JsonValue::make_integer(b.negative, std::nullopt, inf) : JsonValue::make_float(inf));
    return true;
  }

  bool open(JsonValue container) {
    if (++depth_ > MAX_JSON_DEPTH) return fail("recursion limit exceeded");
    stack_.push_back(slot(std::move(container)));
    return true;
  }

  JsonValue root_;
  // The open containers, innermost last. A pointer stays valid while its container is
  // open: only the innermost container grows.
  std::vector<JsonValue*> stack_;
  int depth_ = 0;
  std::string error_;
  bool number_overflow_ = false;
  const std::vector<BigNumber>& big_;
  std::size_t numbers_ = 0;
  std::size_t next_big_ = 0;
};

// Runs nlohmann's strict parser over the whole text, feeding `builder`, which
// tells why it stopped through error().
template <class Builder>
json::Status run_parser(std::string_view text, Builder& builder) {
  try {
    if (nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder,
                                  nlohmann::json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false)) {
      return Ok{};
    }
  } catch (const std::exception& e) {
    return json::fail(e.what());
  }
  return json::fail(builder.error().empty() ? "invalid JSON" : builder.error());
}

Result<JsonValue, JsonError> parse_with(std::string_view text, const std::vector<BigNumber>& big,
                                        bool* overflow) {
  TreeBuilder builder(big);
  if (json::Status parsed = run_parser(text, builder); !parsed) {
    *overflow = builder.number_overflow();
    return err(std::move(parsed).error());
  }
  return builder.take_root();
}

// nlohmann's own tree builder, refusing nesting past the limit.
class BoundedDomBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  explicit BoundedDomBuilder(nlohmann::json& root) : json_sax_dom_parser(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t n) { return open() && json_sax_dom_parser::start_object(n); }
  bool start_array(std::size_t n) { return open() && json_sax_dom_parser::start_array(n); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool open() {
    if (++depth_ <= MAX_JSON_DEPTH) return true;
    error_ = "recursion limit exceeded";
    return false;
  }

  int depth_ = 0;
  std::string error_;
};

// nlohmann skips a leading byte-order mark and stops at a NUL byte; neither is JSON.
std::optional<JsonError> bom_or_nul(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    return JsonError{"byte-order mark before the value"};
  }
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return JsonError{"NUL byte in the text"};
  return std::nullopt;
}

}  // namespace

Result<nlohmann::json, JsonError> parse_bounded(std::string_view text) {
  if (auto refusal = bom_or_nul(text)) return err(std::move(*refusal));
  nlohmann::json root;
  BoundedDomBuilder builder(root);
  if (json::Status parsed = run_parser(text, builder); !parsed) return err(std::move(parsed).error());
  return root;
}

Result<JsonValue, JsonError> parse_strict(std::string_view text) {
  if (auto refusal = bom_or_nul(text)) return err(std::move(*refusal));
  const std::vector<BigNumber> none;
  bool overflow = false;
  auto first = parse_with(text, none, &overflow);
  if (first.ok() || !overflow) return first;
  std::vector<BigNumber> big;
  const std::string tamed = tame_big_numbers(text, big);
  return parse_with(tamed, big, &overflow);
}

namespace json {

Status read_record(const JsonValue& value, std::span<const Field> fields, const FieldReader& read) {
  if (value.is_array()) {
    const auto& items = value.items();
    if (items.size() != fields.size()) {
      return fail("invalid length " + std::to_string(items.size()) + ", expected " +
                  std::to_string(fields.size()) + " values");
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (auto s = read(i, items[i]); !s) return s;
    }
    return Ok{};
  }
  if (!value.is_object()) {
    return fail(std::string("invalid type: ") + std::string(value.kind_name()) +
                ", expected an object or an array");
  }
  std::vector<bool> seen(fields.size(), false);
  for (const JsonMember& m : value.members()) {
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == m.key) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) continue;  // not ours: skipped whatever it holds
    if (seen[index]) return fail("duplicate field `" + m.key + "`");
    seen[index] = true;
    if (auto s = read(index, m.value); !s) return s;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return fail("missing field `" + std::string(fields[i].name) + "`");
    }
  }
  return Ok{};
}

namespace {
Status expected(const JsonValue& v, std::string_view what) {
  return fail("invalid type: " + std::string(v.kind_name()) + ", expected " + std::string(what));
}
}  // namespace

Status read_string(const JsonValue& v, std::string& out) {
  if (!v.is_string()) return expected(v, "a string");
  out = v.as_string();
  return Ok{};
}

Status read_optional_string(const JsonValue& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return Ok{};
  }
  if (!v.is_string()) return expected(v, "a string or null");
  out = v.as_string();
  return Ok{};
}

Status read_bool(const JsonValue& v, bool& out) {
  if (!v.is_bool()) return expected(v, "a boolean");
  out = v.as_bool();
  return Ok{};
}

Status read_uint(const JsonValue& v, std::uint64_t max, std::uint64_t& out) {
  if (!v.is_number() || !v.is_integer()) return expected(v, "an unsigned integer");
  auto n = v.as_uint64();
  if (!n || *n > max) {
    return fail("invalid value: integer out of range, expected 0 to " + std::to_string(max));
  }
  out = *n;
  return Ok{};
}

Status read_uint32(const JsonValue& v, std::uint32_t& out) {
  std::uint64_t n = 0;
  if (auto s = read_uint(v, std::numeric_limits<std::uint32_t>::max(), n); !s) return s;
  out = static_cast<std::uint32_t>(n);
  return Ok{};
}

Status read_optional_uint32(const JsonValue& v, std::optional<std::uint32_t>& out) {
  if (v.is_null()) {
    out.reset();
    return Ok{};
  }
  std::uint32_t n = 0;
  if (auto s = read_uint32(v, n); !s) return s;
  out = n;
  return Ok{};
}

Status read_uint64(const JsonValue& v, std::uint64_t& out) {
  return read_uint(v, std::numeric_limits<std::uint64_t>::max(), out);
}

Status read_optional_uint64(const JsonValue& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return Ok{};
  }
  std::uint64_t n = 0;
  if (auto s = read_uint64(v, n); !s) return s;
  out = n;
  return Ok{};
}

Status read_string_array(const JsonValue& v, std::vector<std::string>& out) {
  if (!v.is_array()) return expected(v, "an array of strings");
  std::vector<std::string> result;
  result.reserve(v.items().size());
  for (const JsonValue& item : v.items()) {
    if (!item.is_string()) return expected(item, "a string");
    result.push_back(item.as_string());
  }
  out = std::move(result);
  return Ok{};
}

}  // namespace json
}  // namespace orbilux
