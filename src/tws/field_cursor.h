// Reads the NUL-terminated fields of one frame payload in order, as typed values. Errors are
// sticky: after the first failure (the message ends early, or a number does not parse) every read
// returns a zero value and failed() stays true, so a decoder reads a whole message and checks once.
// Reads never allocate; string_view results point into the payload.
//
// Value rules (IB's): an empty field is 0 / false / "" for plain fields, unset (UNSET_INTEGER,
// UNSET_DOUBLE) for the *Max readers and for quantities, and so are the sentinels 2147483647,
// 9223372036854775807 and -9223372036854775808 there; doubles may be Java-style
// (1.7976931348623157E308, which is UNSET_DOUBLE), "NaN", "Infinity" or "-Infinity".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::tws {

class FieldCursor {
 public:
  explicit FieldCursor(std::string_view payload) : _rest(payload) {}

  std::string_view view();
  std::string str() { return std::string(view()); }
  int readInt();
  long long readLong();
  bool readBool() { return readInt() != 0; }
  double readDouble();
  int readIntMax();
  double readDoubleMax();
  double readDecimal();  // quantities; empty or a sentinel = UNSET_DOUBLE
  void skip() { view(); }

  bool atEnd() const { return _rest.empty(); }
  bool failed() const { return _error != Error::None; }
  // A one-line description of the first failure, e.g. "field 4 is not a number: 'abc'".
  std::string problem() const;

 private:
  enum class Error { None, EndsEarly, NotANumber };
  bool nextField(std::string_view& out);
  void fail(Error e, std::string_view field);

  std::string_view _rest;
  std::size_t _index = 0;
  Error _error = Error::None;
  std::size_t _failedIndex = 0;
  std::string_view _failedText;
};

}  // namespace quillon::tws
