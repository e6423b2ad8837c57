// Decimal rounding and rendering of reals as the host's texts show them: every rounding goes to
// the nearest on the exact binary value of the double, halves to even (1.25 to one decimal is 1.2,
// 0.125 to two decimals is 0.12). Pure functions, thread-safe.
#pragma once

#include <string>

namespace quillon {

// The double nearest to value rounded to `decimals` places (0 to 20). Non-finite values and
// values too large to have a fraction come back unchanged.
double round_decimals(double value, int decimals);

// value with exactly `decimals` digits after the point ("1.2"); "nan", "inf", "-inf" when not
// finite.
std::string format_fixed(double value, int decimals);

// value rounded to a whole number with "," between groups of three digits ("1,100,000",
// "-5,400"); "nan", "inf", "-inf" when not finite.
std::string format_thousands(double value);

}  // namespace quillon
