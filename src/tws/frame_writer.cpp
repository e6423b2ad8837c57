/*
 * Builds a frame in place at the end of a caller's string. The constructor reserves the prefix,
 * the field methods append text and a NUL, and finish must come last because it measures what was
 * appended. Refused text does not stop the chain; it clears valid_, which finish returns.
 */
#include "tws/frame_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tws/frame_reader.h"
#include "tws/records.h"

namespace quillon::tws {

void appendPythonFloat(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]XX
  char buf[64];
  // The digits and exponent are taken apart so the point can be placed by hand: 20576.25 becomes
  // "2.057625e+04", giving digits "2057625" and exponent 4.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  if (negative) out.push_back('-');
  // Python's repr switches form at these bounds: 0.0001 stays positional, 0.00001 becomes "1e-05"
  // and 1e16 becomes "1e+16".
  if (exponent < -4 || exponent >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    int a = std::abs(exponent);
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    // For 0.05 the digits are "5" and the exponent is -2, so one zero goes in between.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  auto intDigits = static_cast<std::size_t>(exponent) + 1;
  // Shortest digits drop trailing zeros, so they are put back: 100.0 has digits "1" and exponent
  // 2, and gains two zeros and ".0".
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, intDigits);
    out.push_back('.');
    out.append(digits, intDigits);
  }
}

FrameWriter::FrameWriter(std::string& out) : out_(out), start_(out.size()) {
  // start_ marks this placeholder, so `out` may already hold earlier frames.
  out_.append(4, '\0');
}

FrameWriter& FrameWriter::str(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 32 || b > 126) && b != '\t' && b != '\n' && b != '\r') valid_ = false;
  }
  out_ += text;
  end();
  return *this;
}

FrameWriter& FrameWriter::integer(long long value) {
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, p);
  end();
  return *this;
}

FrameWriter& FrameWriter::dbl(double value) {
  appendPythonFloat(out_, value);
  end();
  return *this;
}

FrameWriter& FrameWriter::intMax(int value) {
  if (value == UNSET_INTEGER) {
    end();
    return *this;
  }
  return integer(value);
}

FrameWriter& FrameWriter::dblMax(double value) {
  if (value == UNSET_DOUBLE) {
    end();
    return *this;
  }
  return dbl(value);
}

FrameWriter& FrameWriter::decimal(double value) {
  if (value == UNSET_DOUBLE) {
    end();
    return *this;
  }
  // The bound keeps the cast within long long; NaN and infinities fail isfinite and take the path
  // below.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return integer(static_cast<long long>(value));
  }
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out_.append(buf, p);
  end();
  return *this;
}

bool FrameWriter::finish() {
  std::string length;
  // The prefix does not count itself, hence the 4. Replacing four bytes with four leaves the
  // fields where they are.
  appendLength(length, out_.size() - start_ - 4);
  out_.replace(start_, 4, length);
  return valid_;
}

}  // namespace quillon::tws
