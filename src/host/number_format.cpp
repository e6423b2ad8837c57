#include "host/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillon {
namespace {

// Above 2^53 every double is a whole number; the largest finite double has 309 integer digits.
constexpr double WHOLE_FROM = 9007199254740992.0;

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// glibc's printf converts the exact binary value and rounds halves to even in the default
// rounding mode, which is exactly the rule the host's texts follow.
std::string printf_fixed(double value, int decimals) {
  char buffer[400];
  int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

double round_decimals(double value, int decimals) {
  if (!std::isfinite(value) || std::fabs(value) >= WHOLE_FROM) return value;
  if (decimals < 0) decimals = 0;
  if (decimals > 20) decimals = 20;
  std::string text = printf_fixed(value, decimals);
  double rounded = std::strtod(text.c_str(), nullptr);
  // Keep the sign of a value that rounds to zero (-0.001 gives -0.0), as the text does.
  return rounded;
}

std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (decimals < 0) decimals = 0;
  if (decimals > 20) decimals = 20;
  return printf_fixed(value, decimals);
}

std::string format_thousands(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  std::string digits = printf_fixed(value, 0);
  std::string sign;
  if (!digits.empty() && digits.front() == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  std::size_t lead = digits.size() % 3;
  if (lead == 0) lead = 3;
  out.append(digits, 0, lead);
  for (std::size_t i = lead; i < digits.size(); i += 3) {
    out.push_back(',');
    out.append(digits, i, 3);
  }
  return sign + out;
}

}  // namespace quillon
