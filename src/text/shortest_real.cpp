/*
 * Writes a double by taking the shortest scientific form from std::to_chars apart into sign,
 * digits and exponent, then laying the same digits out again, so no rounding happens after the
 * conversion. NaN and the infinities leave first, since they have no digits to split.
 */
#include "text/shortest_real.h"

#include <charconv>
#include <cmath>

namespace quillon::text {

void append_shortest_real(std::string& out, double value, const NonFiniteWords& words) {
  if (std::isnan(value)) {
    out += words.nan;
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? words.negative_infinity : words.infinity;
    return;
  }
  // The shortest digits that read back to the same double, in scientific form: d[.ddd]e[+-]xx.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const std::size_t e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a '+' is stepped over.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(),
                  exponent);

  // Negative zero keeps its sign too: "-0.0".
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;  // the significant digits without the point
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }

  if (exponent < -4 || exponent >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out.push_back('0');
    out += std::to_string(magnitude);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    // 0.00025 is 2.5e-04: three zeros, then "25".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  const auto whole_digits = static_cast<std::size_t>(exponent) + 1;
  // 5400 is 5.4e+03: "54" is padded to four whole digits; 20576.25 has digits left over for the
  // fraction.
  if (digits.size() <= whole_digits) {
    out += digits;
    out.append(whole_digits - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, whole_digits);
    out.push_back('.');
    out.append(digits, whole_digits);
  }
}

}  // namespace quillon::text
