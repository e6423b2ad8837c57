// JSON values as the host link reads and writes them.
//
// Reader: one JSON text; bare NaN, Infinity and -Infinity are reals; a number with a fraction or an
// exponent is a real, one without is a whole number (the two stay apart); the last duplicate member
// wins (it keeps the position of the first); raw control characters in strings are rejected;
// nothing but white space may follow the value. Objects keep document order.
// Writer: members in the order given, ", " and ": " separators, ASCII-only output, reals in the
// shortest form that reads back to the same double. Pure functions, no I/O, thread-safe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillon::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;  // document order; names unique after parsing

enum class Kind { Null, Bool, Integer, Real, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : _v(b) {}
  Value(int i) : _v(static_cast<std::int64_t>(i)) {}
  Value(long i) : _v(static_cast<std::int64_t>(i)) {}
  Value(long long i) : _v(static_cast<std::int64_t>(i)) {}
  Value(double d) : _v(d) {}
  Value(std::string s) : _v(std::move(s)) {}
  Value(std::string_view s) : _v(std::string(s)) {}
  Value(const char* s) : _v(std::string(s)) {}
  Value(Array a) : _v(std::move(a)) {}
  Value(Object o) : _v(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(_v.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::Integer; }
  bool is_real() const { return kind() == Kind::Real; }
  bool is_number() const { return is_integer() || is_real(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors throw std::bad_variant_access on a kind mismatch.
  bool as_bool() const { return std::get<bool>(_v); }
  std::int64_t as_integer() const { return std::get<std::int64_t>(_v); }
  double as_real() const { return std::get<double>(_v); }
  const std::string& as_string() const { return std::get<std::string>(_v); }
  const Array& as_array() const { return std::get<Array>(_v); }
  const Object& as_object() const { return std::get<Object>(_v); }
  Array& as_array() { return std::get<Array>(_v); }
  Object& as_object() { return std::get<Object>(_v); }

  // Member lookup on an object; nullptr when absent or when this is not an object.
  const Value* find(std::string_view name) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> _v;
};

// Bad JSON: what() is a one-line description with the byte offset.
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& what, std::size_t offset)
      : std::runtime_error(what), _offset(offset) {}
  std::size_t offset() const { return _offset; }

 private:
  std::size_t _offset;
};

// How a value's kind reads in a message: "null", "a boolean", "a number", "text", "a list",
// "an object".
std::string_view kind_name(Kind kind);

// Parses exactly one JSON text (UTF-8). Throws ParseError.
Value parse(std::string_view text);

// Serialises by the writer rules; the result is ASCII and holds no line break.
std::string write(const Value& value);

// Building blocks of write(), also used on hot paths that format by hand.
void append_real(std::string& out, double value);
void append_string(std::string& out, std::string_view utf8);

}  // namespace quillon::json
