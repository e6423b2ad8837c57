#include "orders/sizing.h"

#include <cmath>
#include <string>

#include "config/contract.h"
#include "host/json.h"

namespace quillon {

std::int64_t contract_qty(double nlv, double risk_pct, double margin) {
  if (margin <= 0.0 || nlv <= 0.0) return 1;
  const double quotient = (nlv * risk_pct) / margin;
  if (!std::isfinite(quotient)) {
    throw std::domain_error("position size is not finite (RISK_PCT or net liquidation value)");
  }
  const double whole = std::trunc(quotient);
  // 2^63 is the first double past the signed 64-bit range.
  if (whole >= 9223372036854775808.0) throw std::domain_error("position size is too large");
  if (whole < 1.0) return 1;
  return static_cast<std::int64_t>(whole);
}

double bracket_stop_price(double anchor, double atr, double stop_mult, bool long_entry) {
  const double distance = stop_mult * atr;
  const double raw = long_entry ? anchor - distance : anchor + distance;
  const double stop = _snap_tick(raw);
  // A stop at or below zero can never trigger: the entry would run unprotected.
  if (!(stop > 0.0)) {
    std::string text;
    json::append_real(text, stop);
    throw std::domain_error("stop price " + text + " is not above zero: no entry without a stop");
  }
  // An index future does not move half its price within the life of a bracket; a distance beyond
  // that is a wrong ATR (a unit slip, a placeholder such as 1e300), and its stop would never
  // trigger: no protection at all, dressed as one.
  if (!(distance <= MAX_STOP_DISTANCE_SHARE * anchor)) {
    std::string text;
    json::append_real(text, distance);
    text += " (";
    json::append_real(text, stop_mult);
    text += " x ATR ";
    json::append_real(text, atr);
    text += ") is beyond half the price ";
    json::append_real(text, anchor);
    throw std::domain_error("stop distance " + text + ": no entry with a stop that far");
  }
  return stop;
}

}  // namespace quillon
