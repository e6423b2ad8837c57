/*
 * Fields are appended straight to the caller's buffer, behind four placeholder bytes that finish()
 * overwrites once the size is known. The buffer may already hold earlier frames, since _start
 * marks where this one begins. A refused text only clears _valid: its bytes stay in the buffer, so
 * the caller must heed the result of finish().
 */
#include "tws/frame_writer.h"

#include <charconv>
#include <cmath>

#include "text/shortest_real.h"
#include "tws/frame_reader.h"
#include "tws/records.h"

namespace quillon::tws {

void appendPythonFloat(std::string& out, double value) {
  static constexpr text::NonFiniteWords WORDS{"nan", "inf", "-inf"};
  text::append_shortest_real(out, value, WORDS);
}

bool isSendableText(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 32 || b > 126) && b != '\t' && b != '\n' && b != '\r') return false;
  }
  return true;
}

void appendDecimal(std::string& out, double value) {
  if (value == UNSET_DOUBLE) return;
  char buf[64];
  // The finite test and the bound keep the cast to long long in range. 3.0 gives "3", -0.0 gives
  // "0", and 0.5 falls through to fixed notation.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    out.append(buf, p);
    return;
  }
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, p);
}

FrameWriter::FrameWriter(std::string& out) : _out(out), _start(out.size()) {
  _out.append(4, '\0');
}

FrameWriter& FrameWriter::str(std::string_view text) {
  if (!isSendableText(text)) _valid = false;
  _out += text;
  end();
  return *this;
}

FrameWriter& FrameWriter::integer(long long value) {
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  _out.append(buf, p);
  end();
  return *this;
}

FrameWriter& FrameWriter::dbl(double value) {
  appendPythonFloat(_out, value);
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
  appendDecimal(_out, value);
  end();
  return *this;
}

bool FrameWriter::finish() {
  std::string length;
  // The length leaves out its own four bytes: fields "1" and "ab" with their NULs give 5.
  appendLength(length, _out.size() - _start - 4);
  _out.replace(_start, 4, length);
  return _valid;
}

}  // namespace quillon::tws
