// The hot path of a market-data storm: a tickPrice frame in the form servers send (every number a
// plain run of digits, the price with at most one decimal point), read in one pass without the
// general field cursor. Anything else (an empty or signed field, an exponent, a long mantissa,
// an unset sentinel as the size, an old message version, trailing fields) is left to the general
// decoder, which also owns every error message; the values read here are exactly the ones it
// would read.
#pragma once

#include <string_view>

namespace quillon::tws {

struct TickPriceFields {
  int version = 0;
  long reqId = 0;
  int tickType = 0;
  double price = 0.0;
  double size = 0.0;
  int attrMask = 0;
};

// The tickSize type IB's clients raise alongside a tickPrice of `priceTick` (bid, ask, last and
// their delayed forms), or -1 for none.
int sizeTickFor(int priceTick);

// Reads a whole TICK_PRICE payload (message id included) of version 3 or later. False when the
// payload is not in the plain form; `out` is then unspecified.
bool readPlainTickPrice(std::string_view payload, TickPriceFields& out);

}  // namespace quillon::tws
