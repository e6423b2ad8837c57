// Position sizing and the stop price of a bracket, as pure functions of plain numbers.
// Called by the trader on the main thread with the NLV the ledger gave it; no lock is held.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace quillon {

// Contracts per unit of direction: 1 when margin <= 0 or nlv <= 0, else the larger of 1 and
// trunc((nlv * risk_pct) / margin), the product first, in doubles, with no tolerance.
// Throws std::domain_error when the quotient is not finite or does not fit 64 bits.
std::int64_t contract_qty(double nlv, double risk_pct, double margin);

// The farthest a bracket's stop may lie from its anchor, as a share of the anchor. The largest
// daily moves of the CME equity-index futures are about a tenth of their price (limit-down is 7 %,
// 13 % and 20 % of the prior settlement); half the price is far beyond any real ATR stop and far
// short of the absurd ones.
inline constexpr double MAX_STOP_DISTANCE_SHARE = 0.5;

// The stop exit's trigger: anchor - mult * atr for a long entry, anchor + mult * atr for a short
// one, snapped to the 0.25 grid (halves to even). Throws std::domain_error when it is not finite
// or not above zero, naming the stop, or when the distance mult * atr is beyond
// MAX_STOP_DISTANCE_SHARE of the anchor, naming the distance: such a stop can never protect the
// entry.
double bracket_stop_price(double anchor, double atr, double stop_mult, bool long_entry);

}  // namespace quillon
