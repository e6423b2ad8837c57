// Which of the bracket orders the journal last knew working ended while no bridge saw them, judged
// at a connection from what the gateway says now: this client's open orders (the whole list) and
// the positions. Pure: plain values in, the journal's rows and the host's lines out.
//
// An order that is neither open nor executed in the journal has ended. The position the journal
// knows in its symbol tells whether an exit filled: a bracket that held nothing, or whose symbol
// holds that same position now, lost its exits without a fill (cancelled, expired); otherwise one
// of its exits filled and the gateway no longer lists the execution, so its price and realized
// P&L are not known. With both exits gone the fill cannot be told apart: the OCA group cancels
// the other, and either may have been the one. An entry the gateway reported and that ended
// unseen filled (a market order): with an exit gone too, the round trip may leave the position as
// it was, and is a fill not known all the same.
#pragma once

#include "host/messages.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/clock.h"
#include "journal/journal_records.h"

namespace quillon::journal {

struct UnseenEndFinding {
  std::vector<UnseenEndRecord> rows;  // one per order that ended, to be journaled
  // One status line per bracket with such a fill, naming its symbol.
  std::vector<StatusLine> lines;
};

// `unended`: Journal::unended_orders. `open_ids`: the order IDs of this client's open-order list.
// `position_now`: the gateway's position of a symbol, nullopt while it is not known.
UnseenEndFinding find_unseen_ends(
    const std::vector<UnendedOrder>& unended, const std::set<long>& open_ids,
    const std::function<std::optional<std::int64_t>(const std::string&)>& position_now,
    UtcMicros now);

// The status text of a later connection in a month with such a fill; `fills` non-empty.
std::string month_stays_null_line(const std::vector<UnseenEndRecord>& fills);

}  // namespace quillon::journal
