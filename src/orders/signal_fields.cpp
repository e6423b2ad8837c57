/*
 * Turns the loosely typed JSON fields of a signal into numbers and yes/no answers.
 * position_direction wants a whole number and signal_real any number; both also read text and
 * throw SignalValueError when the value does not convert. counts_as_set only asks whether a field
 * carries something. The text helpers check the full syntax themselves and return nullopt on a
 * mismatch, which leaves the error message, worded with describe, to the two public converters.
 */
#include "orders/signal_fields.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/ascii.h"

namespace quillon {
namespace {

// Empty text is refused, which is what makes a lone "+" or "-" fail in whole_text.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Wording for the error messages: reals, arrays and objects are named by kind alone, the other
// kinds show their value.
std::string describe(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Bool:
      return value.as_bool() ? "true" : "false";
    case json::Kind::Integer:
      return std::to_string(value.as_integer());
    case json::Kind::Real:
      return "a real";
    case json::Kind::String:
      return "'" + value.as_string() + "'";
    case json::Kind::Array:
      return "an array";
    case json::Kind::Object:
      return "an object";
  }
  return "a value";
}

// Optionally signed decimal digits; nullopt when malformed or beyond 64 bits.
std::optional<std::int64_t> whole_text(std::string_view s) {
  s = ascii::trim(s);
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return std::nullopt;
  // from_chars takes a leading minus but no plus, so the plus is dropped once the digits are
  // checked: "+12" gives 12, while "+-5" has already failed.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits alone do not guarantee a fit: "9223372036854775808" is one past the largest value and
  // ends here with a range error.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Only `s` is folded, so `word` must be given in lower case. The cast matters because tolower is
// undefined for negative char values.
bool equals_word(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
  }
  return true;
}

// [+-]? (digits [. digits*] | . digits) ([eE] [+-]? digits)?, or a signed nan/inf/infinity.
std::optional<double> real_text(std::string_view s) {
  s = ascii::trim(s);
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // The words are matched before the digit scan, which would refuse them.
  if (equals_word(body, "nan")) return negative ? -NAN : NAN;
  if (equals_word(body, "inf") || equals_word(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "e3" do not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // strtod would stop quietly at trailing text and read "12abc" as 12, so leftovers are refused
  // first.
  if (i != body.size()) return std::nullopt;
  // The text is plain decimal now, so strtod (in the "C" locale) reads exactly it.
  const std::string copy(s);
  // The copy supplies the terminating null that a string_view may lack. It is made from `s`, sign
  // included, as `body` has lost the sign. An exponent too large, as in "1e999", gives infinity.
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

// A missing field means direction 0, that is, a flat target, but an explicit null throws. Reals
// are cut toward zero and text is not: 2.9 gives 2 and -2.9 gives -2, while the string "2.9"
// throws because whole_text takes digits only.
std::int64_t position_direction(const json::Value* position) {
  if (position == nullptr) return 0;
  const json::Value& v = *position;
  switch (v.kind()) {
    case json::Kind::Integer:
      return v.as_integer();
    case json::Kind::Bool:
      return v.as_bool() ? 1 : 0;
    case json::Kind::Real: {
      const double whole = std::trunc(v.as_real());
      // [-2^63, 2^63) is the signed 64-bit range; NaN fails both tests.
      if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
        return static_cast<std::int64_t>(whole);
      }
      break;
    }
    case json::Kind::String:
      if (auto parsed = whole_text(v.as_string())) return *parsed;
      break;
    default:
      break;
  }
  throw SignalValueError("invalid 'position' value " + describe(v) + ": expected a whole number");
}

// Text is judged by length alone, so "0" and "false" count as set. So does a NaN, which compares
// unequal to 0.0.
bool counts_as_set(const json::Value* value) {
  if (value == nullptr) return false;
  switch (value->kind()) {
    case json::Kind::Null:
      return false;
    case json::Kind::Bool:
      return value->as_bool();
    case json::Kind::Integer:
      return value->as_integer() != 0;
    case json::Kind::Real:
      return value->as_real() != 0.0;
    case json::Kind::String:
      return !value->as_string().empty();
    case json::Kind::Array:
      return !value->as_array().empty();
    case json::Kind::Object:
      return !value->as_object().empty();
  }
  return false;
}

// Integers beyond 2^53 may be rounded by the conversion to double. NaN and infinities are returned
// like any other number, from reals and from text, so a caller that needs a finite value has to
// check for it.
double signal_real(const json::Value& value, std::string_view name) {
  switch (value.kind()) {
    case json::Kind::Integer:
      return static_cast<double>(value.as_integer());
    case json::Kind::Real:
      return value.as_real();
    case json::Kind::Bool:
      return value.as_bool() ? 1.0 : 0.0;
    case json::Kind::String:
      if (auto parsed = real_text(value.as_string())) return *parsed;
      break;
    default:
      break;
  }
  throw SignalValueError("invalid '" + std::string(name) + "' value " + describe(value) +
                         ": expected a number");
}

}  // namespace quillon
