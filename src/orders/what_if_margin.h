// The initial margin of one contract read from the gateway's answer to a what-if order for one
// contract: its initMarginChange, what that one contract adds to the account's requirement, with
// the reason when the answer gives no usable figure. Pure; any thread.
//
// initMarginChange, not initMarginAfter: the budget test asks whether the budget carries one
// contract by itself, and After is the whole account's requirement after the order (every other
// holding of the account included), so it is no figure of one contract. The what-if order adds to
// the held position (it buys when flat or long, sells when short), so that its change is one
// contract's margin, not a reduction's release.
#pragma once

#include <string>
#include <variant>

#include "tws/records.h"

namespace quillon {

// A gateway figure further than this factor from the table's is no margin change but a figure of
// something else (another currency, the whole account, a netted position): exchange and IB margin
// changes move a figure by tens of per cent, a few times over in a crisis, not tenfold.
inline constexpr double MARGIN_SANE_FACTOR = 10.0;

// A text field at or above this is IB's "not computed" (the MAX double).
inline constexpr double MARGIN_NOT_COMPUTED = 1e300;

// The figure in USD, or why there is none ("initMarginChange not computed", ...).
using WhatIfFigure = std::variant<double, std::string>;

// `table`: the bridge's own figure for the symbol, whose bounds the gateway's must keep
// (table / MARGIN_SANE_FACTOR .. table * MARGIN_SANE_FACTOR, both included).
WhatIfFigure what_if_initial_margin(const tws::OrderState& state, double table);

// "10,000 USD": a figure as the host's lines show it (whole dollars).
std::string usd_text(double value);

}  // namespace quillon
