// Strict JSON reading for the documents this program writes itself (the state file,
// the settings, the image record). Pure functions over their arguments: any thread.
//
// parse_strict() accepts exactly RFC 8259 JSON: no byte-order mark, no NUL byte, no
// comments, no trailing commas, nothing but whitespace after the value, nesting at
// most 127 levels deep (also inside values a record later skips). The tree it builds
// keeps what a plain DOM loses: an object's keys in document order *with* repeats
// (so a record can refuse its own key given twice), and whether a number was written
// as an integer (no fraction, no exponent), with its sign.
//
// parse_bounded() reads JSON from outside into nlohmann's tree with the same limits,
// for input that is handed on as nlohmann values (the page's calls).
//
// Reading a record (object form with keys in any order, or array form with every
// value in declaration order):
//
//   static constexpr json::Field FIELDS[] = {{"id", true}, {"width", false}};
//   Thing t;
//   auto r = json::read_record(value, FIELDS, [&](std::size_t i, const JsonValue& v)
//       -> json::Status {
//     switch (i) {
//       case 0: return json::read_string(v, t.id);
//       case 1: return json::read_optional_uint(v, t.width);
//     }
//     return json::Status(Ok{});
//   });
//
// Unknown keys are skipped whatever they hold, a known key given twice fails
// ("duplicate field `id`"), a missing required key fails ("missing field `id`"),
// a missing optional key leaves the field as the caller initialised it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace orbilux {

// The reader's failure text. Shown to nobody; kept for tests and debugging.
struct JsonError {
  std::string message;
};

struct JsonMember;

// One parsed JSON value. Objects keep every member in document order, repeats included.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

  // Special members are defined below JsonMember, which must be complete for them.
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  static JsonValue make_null();
  static JsonValue make_bool(bool b);
  static JsonValue make_string(std::string s);
  // A number written without fraction or exponent; `magnitude` is absent when it does
  // not fit in 64 bits.
  static JsonValue make_integer(bool negative, std::optional<std::uint64_t> magnitude, double approx);
  static JsonValue make_float(double d);
  static JsonValue make_array();
  static JsonValue make_object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Boolean; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return bool_; }
  const std::string& as_string() const { return string_; }
  std::string& as_string() { return string_; }
  // Number details. is_integer(): written without '.', 'e' or 'E'.
  bool is_integer() const { return integer_; }
  bool is_negative() const { return negative_; }
  // The value as an unsigned integer when it is a non-negative integer that fits.
  std::optional<std::uint64_t> as_uint64() const;
  double as_double() const { return double_; }

  const std::vector<JsonValue>& items() const { return array_; }
  std::vector<JsonValue>& items() { return array_; }
  const std::vector<JsonMember>& members() const { return object_; }
  std::vector<JsonMember>& members() { return object_; }

  // A short name of the kind for failure texts ("null", "a string", ...).
  std::string_view kind_name() const;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  bool integer_ = false;
  bool negative_ = false;
  bool fits_ = false;
  std::uint64_t magnitude_ = 0;
  double double_ = 0;
  std::string string_;
  std::vector<JsonValue> array_;
  std::vector<JsonMember> object_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(const JsonValue&) = default;
inline JsonValue::JsonValue(JsonValue&&) noexcept = default;
inline JsonValue& JsonValue::operator=(const JsonValue&) = default;
inline JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
inline JsonValue::~JsonValue() = default;
inline JsonValue JsonValue::make_null() { return JsonValue(); }

// The deepest nesting of arrays and objects parse_strict() accepts.
inline constexpr int MAX_JSON_DEPTH = 127;

// Parses a whole document strictly (see the top of this file).
Result<JsonValue, JsonError> parse_strict(std::string_view text);

// Parses a whole document into nlohmann's tree: RFC 8259 JSON with no byte-order
// mark, no NUL byte and nesting at most MAX_JSON_DEPTH levels deep, so that the
// recursive parts of nlohmann (copying, writing, comparing) stay shallow. Repeated
// keys keep the last value, as nlohmann does.
Result<nlohmann::json, JsonError> parse_bounded(std::string_view text);

namespace json {

using Status = Result<void, JsonError>;

inline Status fail(std::string message) { return err(JsonError{std::move(message)}); }

struct Field {
  std::string_view name;
  bool required;
};

// Called once per field found: the field's index in `fields` and its value.
using FieldReader = std::function<Status(std::size_t index, const JsonValue& value)>;

// Reads a record from an object (keys in any order, unknown keys skipped, a known key
// twice fails, missing required keys fail in declaration order) or from an array of
// exactly fields.size() values in declaration order. Any other value fails.
Status read_record(const JsonValue& value, std::span<const Field> fields, const FieldReader& read);

// Value readers: each fails with a text naming what it expected.
Status read_string(const JsonValue& v, std::string& out);
Status read_optional_string(const JsonValue& v, std::optional<std::string>& out);  // null: absent
Status read_bool(const JsonValue& v, bool& out);
// An integer written without fraction or exponent, from 0 to `max`.
Status read_uint(const JsonValue& v, std::uint64_t max, std::uint64_t& out);
Status read_uint32(const JsonValue& v, std::uint32_t& out);
Status read_optional_uint32(const JsonValue& v, std::optional<std::uint32_t>& out);
Status read_uint64(const JsonValue& v, std::uint64_t& out);
Status read_optional_uint64(const JsonValue& v, std::optional<std::uint64_t>& out);
// An array whose elements are all strings.
Status read_string_array(const JsonValue& v, std::vector<std::string>& out);

}  // namespace json
}  // namespace orbilux
