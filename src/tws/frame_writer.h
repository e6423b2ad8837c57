// Writes one TWS frame: reserves the 4-byte length, appends NUL-terminated fields, then fills the
// length in. Numbers are rendered as IB's official Python client renders them (the client whose
// bytes our conformance vectors hold): ints in decimal, bools as 1/0, doubles as Python's repr
// (20576.25, 0.0, 1.7976931348623157e+308), quantities without a fraction when whole.
// Text is refused, as IB's clients refuse it, when a byte is outside printable ASCII (plus TAB, LF,
// CR); a NUL inside a field would otherwise split it. Pure; no I/O.
#pragma once

#include <string>
#include <string_view>

namespace quillon::tws {

// Appends `value` as Python's repr(float) writes it: the shortest real, "nan", "inf", "-inf".
void appendPythonFloat(std::string& out, double value);
// True when every byte of `text` is one IB's clients send: printable ASCII, TAB, LF or CR.
bool isSendableText(std::string_view text);
// Appends a quantity as IB's clients write it: whole numbers without a fraction ("1"), others in
// fixed notation ("0.5"); nothing for unset (UNSET_DOUBLE).
void appendDecimal(std::string& out, double value);

class FrameWriter {
 public:
  explicit FrameWriter(std::string& out);

  FrameWriter& str(std::string_view text);
  FrameWriter& integer(long long value);
  FrameWriter& boolean(bool value) { return integer(value ? 1 : 0); }
  FrameWriter& dbl(double value);
  // Unset sentinels (UNSET_INTEGER / UNSET_DOUBLE) go out as an empty field.
  FrameWriter& intMax(int value);
  FrameWriter& dblMax(double value);
  // A quantity: whole numbers without a fraction ("1"), others shortest ("0.5"); unset is empty.
  FrameWriter& decimal(double value);

  // Fills in the length. Returns false (and the frame must not be sent) when a text was refused.
  bool finish();

 private:
  void end() { _out.push_back('\0'); }
  std::string& _out;
  std::size_t _start;
  bool _valid = true;
};

}  // namespace quillon::tws
