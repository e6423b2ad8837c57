// Reals in the shortest decimal form that reads back to the same double, with a point or an
// exponent as Python's repr writes them (0.0, 20576.25, 1e-05, 1e+16): both the host's JSON lines
// and the TWS wire write reals this way, and only the words for NaN and the infinities differ.
// Pure functions, no I/O, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quillon::text {

// What a value that is not finite is written as.
struct NonFiniteWords {
  std::string_view nan;
  std::string_view infinity;
  std::string_view negative_infinity;
};

// Appends `value`: the shortest round-trip digits, plain from 1e-4 up to below 1e16 (always with a
// point: "5400.0"), otherwise d[.ddd]e[+-]XX with at least two exponent digits.
void append_shortest_real(std::string& out, double value, const NonFiniteWords& words);

}  // namespace quillon::text
