/*
 * Each reader takes its field through nextField(), which cuts it off the front of the unread
 * bytes. The number readers then require the parse to use up the whole field, so "12x" is refused
 * and not read as 12. They differ in what an empty or sentinel field becomes. The first failure is
 * kept by fail() and makes nextField() refuse from then on, so no later field is consumed.
 */
#include "tws/field_cursor.h"

#include <charconv>
#include <climits>

#include "tws/records.h"

namespace quillon::tws {

bool FieldCursor::nextField(std::string_view& out) {
  if (failed()) return false;
  std::size_t end = _rest.find('\0');
  // A last field without its NUL counts as missing; its partial text is never handed out.
  if (end == std::string_view::npos) {
    fail(Error::EndsEarly, {});
    return false;
  }
  out = _rest.substr(0, end);
  _rest.remove_prefix(end + 1);
  ++_index;
  return true;
}

void FieldCursor::fail(Error e, std::string_view field) {
  if (failed()) return;
  _error = e;
  // nextField() has already counted a field that fails to parse, hence the minus one: if the
  // second field is bad, _index is 2 and field 1 is reported.
  _failedIndex = e == Error::EndsEarly ? _index : _index - 1;
  // This is a view into the payload, so problem() must be called while the payload is alive.
  _failedText = field.substr(0, 40);
}

std::string_view FieldCursor::view() {
  std::string_view f;
  return nextField(f) ? f : std::string_view{};
}

long long FieldCursor::readLong() {
  std::string_view f;
  if (!nextField(f) || f.empty()) return 0;
  long long v = 0;
  auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  // A value too large for the type also ends here, reported as not a number.
  if (ec != std::errc{} || p != f.data() + f.size()) {
    fail(Error::NotANumber, f);
    return 0;
  }
  return v;
}

int FieldCursor::readInt() {
  std::string_view f;
  if (!nextField(f) || f.empty()) return 0;
  int v = 0;
  auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  if (ec != std::errc{} || p != f.data() + f.size()) {
    fail(Error::NotANumber, f);
    return 0;
  }
  return v;
}

namespace {

// "NaN", "Infinity" and "-Infinity" are read as such, as IB's clients read them: a gateway sends
// NaN for a price it does not have. The consumers decide what a non-finite value means.
bool parseDouble(std::string_view f, double& v) {
  auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  return ec == std::errc{} && p == f.data() + f.size();
}

// The texts that IB writes for "no value" in whole-number and quantity fields.
bool isUnsetSentinel(std::string_view f) {
  return f == "2147483647" || f == "9223372036854775807" || f == "-9223372036854775808";
}

}  // namespace

double FieldCursor::readDouble() {
  std::string_view f;
  if (!nextField(f) || f.empty()) return 0.0;
  double v = 0.0;
  if (!parseDouble(f, v)) {
    fail(Error::NotANumber, f);
    return 0.0;
  }
  return v;
}

int FieldCursor::readIntMax() {
  std::string_view f;
  if (!nextField(f)) return 0;
  // The sentinels are tested before parsing because the two 19-digit ones do not fit an int and
  // would fail the message.
  if (f.empty() || isUnsetSentinel(f)) return UNSET_INTEGER;
  int v = 0;
  auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  if (ec != std::errc{} || p != f.data() + f.size()) {
    fail(Error::NotANumber, f);
    return 0;
  }
  return v;
}

double FieldCursor::readDoubleMax() {
  std::string_view f;
  if (!nextField(f)) return 0.0;
  if (f.empty()) return UNSET_DOUBLE;
  double v = 0.0;
  if (!parseDouble(f, v)) {
    fail(Error::NotANumber, f);
    return 0.0;
  }
  return v;
}

double FieldCursor::readDecimal() {
  std::string_view f;
  if (!nextField(f)) return 0.0;
  // A sentinel would parse as an ordinary double, so it must be caught first.
  if (f.empty() || isUnsetSentinel(f)) return UNSET_DOUBLE;
  double v = 0.0;
  if (!parseDouble(f, v)) {
    fail(Error::NotANumber, f);
    return 0.0;
  }
  return v;
}

std::string FieldCursor::problem() const {
  switch (_error) {
    case Error::None:
      return {};
    case Error::EndsEarly:
      return "message ends early at field " + std::to_string(_failedIndex);
    case Error::NotANumber:
      return "field " + std::to_string(_failedIndex) + " is not a number: '" +
             std::string(_failedText) + "'";
  }
  return {};
}

}  // namespace quillon::tws
