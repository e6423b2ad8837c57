#include "tws/tick_price_frame.h"

#include <cstdint>

namespace quillon::tws {

namespace {

// Whole numbers below 10^15 and powers of ten up to 10^15 are exact doubles, and so is every
// mantissa taken here; one IEEE division of two exact doubles is correctly rounded, which is the
// value std::from_chars gives for the same text.
constexpr int MAX_DIGITS = 15;
constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

class PlainReader {
 public:
  explicit PlainReader(std::string_view payload)
      : _p(payload.data()), _end(payload.data() + payload.size()) {}

  // Digits then the field's NUL; at most `max_digits` of them, at least one.
  bool digits(std::uint64_t& value, int max_digits) {
    std::uint64_t v = 0;
    int n = 0;
    while (_p != _end && *_p >= '0' && *_p <= '9') {
      if (++n > max_digits) return false;
      v = v * 10 + static_cast<std::uint64_t>(*_p - '0');
      ++_p;
    }
    value = v;
    return n > 0 && field_end();
  }

  // Digits, or digits '.' digits, then the field's NUL.
  bool decimal(double& value) {
    std::uint64_t mantissa = 0;
    int n = 0;
    int fraction = -1;  // digits after the point; -1 while there is no point
    for (; _p != _end && *_p != '\0'; ++_p) {
      const char c = *_p;
      if (c >= '0' && c <= '9') {
        if (++n > MAX_DIGITS) return false;
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (fraction >= 0) ++fraction;
      } else if (c == '.' && fraction < 0 && n > 0) {
        fraction = 0;
      } else {
        return false;
      }
    }
    if (n == 0 || fraction == 0 || !field_end()) return false;
    value = static_cast<double>(mantissa);
    if (fraction > 0) value /= POWERS_OF_TEN[fraction];
    return true;
  }

  bool at_end() const { return _p == _end; }

 private:
  bool field_end() {
    if (_p == _end || *_p != '\0') return false;
    ++_p;
    return true;
  }

  const char* _p;
  const char* _end;
};

}  // namespace

bool readPlainTickPrice(std::string_view payload, TickPriceFields& out) {
  PlainReader in(payload);
  std::uint64_t id = 0, version = 0, reqId = 0, tickType = 0, mask = 0;
  if (!in.digits(id, 9) || id != 1) return false;
  if (!in.digits(version, 9) || version < 3) return false;
  if (!in.digits(reqId, 9) || !in.digits(tickType, 9)) return false;
  if (!in.decimal(out.price) || !in.decimal(out.size)) return false;
  // IB's unset sentinel as a size: the general decoder reads it as unset.
  if (out.size == 2147483647.0) return false;
  if (!in.digits(mask, 9) || !in.at_end()) return false;
  out.version = static_cast<int>(version);
  out.reqId = static_cast<long>(reqId);
  out.tickType = static_cast<int>(tickType);
  out.attrMask = static_cast<int>(mask);
  return true;
}

int sizeTickFor(int priceTick) {
  switch (priceTick) {
    case 1:
      return 0;
    case 2:
      return 3;
    case 4:
      return 5;
    case 66:
      return 69;
    case 67:
      return 70;
    case 68:
      return 71;
    default:
      return -1;
  }
}

}  // namespace quillon::tws
