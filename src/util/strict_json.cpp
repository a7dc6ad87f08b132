#include "util/strict_json.h"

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

JsonValue JsonValue::make_integer(bool negative, std::optional<std::uint64_t> magnitude,
                                  double approx) {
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
    case Kind::Null: return "null";
    case Kind::Boolean: return "a boolean";
    case Kind::Number:
      if (!integer_) return "a floating-point number";
      if (negative_) return "a negative integer";
      return "an integer";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "a value";
}

namespace {

// Builds the JsonValue tree from nlohmann's SAX events, refusing nesting past the limit.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  bool null() { return place(JsonValue::make_null()); }
  bool boolean(bool b) { return place(JsonValue::make_bool(b)); }
  bool number_integer(json::number_integer_t n) {
    // nlohmann reports only integers written with a minus sign here ("-0" as 0).
    const std::uint64_t magnitude = std::uint64_t(0) - static_cast<std::uint64_t>(n);
    return place(JsonValue::make_integer(true, magnitude, static_cast<double>(n)));
  }
  bool number_unsigned(json::number_unsigned_t n) {
    return place(JsonValue::make_integer(false, n, static_cast<double>(n)));
  }
  bool number_float(json::number_float_t d, const std::string& text) {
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
    if (error_.empty()) error_ = e.what();
    return false;
  }

  JsonValue take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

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

  bool open(JsonValue container) {
    if (++depth_ > kMaxJsonDepth) return fail("recursion limit exceeded");
    stack_.push_back(slot(std::move(container)));
    return true;
  }

  JsonValue root_;
  // The open containers, innermost last. A pointer stays valid while its container is
  // open: only the innermost container grows.
  std::vector<JsonValue*> stack_;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

Result<JsonValue, JsonError> parse_strict(std::string_view text) {
  // nlohmann skips a leading byte-order mark and stops at a NUL byte; neither is JSON.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    return err(JsonError{"byte-order mark before the value"});
  }
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    return err(JsonError{"NUL byte in the text"});
  }
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return err(JsonError{e.what()});
  }
  if (!ok) {
    return err(JsonError{builder.error().empty() ? "invalid JSON" : builder.error()});
  }
  return builder.take_root();
}

namespace json {

Status read_record(const JsonValue& value, std::span<const Field> fields,
                   const FieldReader& read) {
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
