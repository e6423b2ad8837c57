// Conversions of the signal's members that orders are built from: "position" to a whole
// direction, and "price"/"atr20" by the counts-as-set rule to reals. A member that cannot be
// converted throws SignalValueError, which place_signal lets through as a processing error.
// Pure functions; main thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "host/json.h"

namespace quillon {

class SignalValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "position" (nullptr when absent, giving 0): a whole number unchanged; a finite real truncated
// toward zero; true 1, false 0; text holding an optionally signed decimal integer with blanks
// around. Anything else throws (null, "1.0", "long", arrays, objects, non-finite reals, and
// values beyond 64 bits).
std::int64_t position_direction(const json::Value* position);

// Present and none of: null, false, a number equal to zero, "", [], {}.
bool counts_as_set(const json::Value* value);

// A set value as a real: a number its value, true 1.0, text holding a decimal number (optional
// sign, fraction and exponent, or the words nan/inf/infinity in any case; blanks around). Any
// other text, an array or an object throws; `name` goes into the message.
double signal_real(const json::Value& value, std::string_view name);

}  // namespace quillon
