#include "orders/what_if_margin.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/ascii.h"
#include "host/json.h"
#include "host/number_format.h"

namespace quillon {

std::string usd_text(double value) {
  return format_thousands(value) + " USD";
}

WhatIfFigure what_if_initial_margin(const tws::OrderState& state, double table) {
  const std::string_view text = ascii::trim(state.initMarginChange);
  // A layout that does not carry the figure (or a decoder that does not read it) leaves it empty.
  if (text.empty()) return std::string("its answer carries no initMarginChange");
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || std::isnan(value)) {
    std::string quoted;
    json::append_string(quoted, copy);
    return "initMarginChange " + quoted + " is not a number";
  }
  if (std::fabs(value) >= MARGIN_NOT_COMPUTED) return std::string("initMarginChange not computed");
  const double low = table / MARGIN_SANE_FACTOR;
  const double high = table * MARGIN_SANE_FACTOR;
  if (!(value >= low && value <= high) || !(value > 0.0)) {
    // As the gateway wrote it: a rounded figure could read as inside the bounds.
    return "initMarginChange " + copy + " is outside " + format_thousands(low) + ".." +
           usd_text(high);
  }
  return value;
}

}  // namespace quillon
