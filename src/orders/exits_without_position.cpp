/*
 * Turns each bracket whose position is gone into one line for the host and at most two cancels. An
 * exit ID of 0 stands for an exit the bracket does not have: it is left out of the text and never
 * passed to `cancel`.
 */
#include "orders/exits_without_position.h"

#include <string>
#include <vector>

namespace quillon {

std::string exits_without_position_line(const PositionBook::GoneExits& gone) {
  std::string exits;
  if (gone.stop != 0) exits = "stop " + std::to_string(gone.stop);
  if (gone.eod != 0) {
    if (!exits.empty()) exits += ", ";
    exits += "end-of-day exit " + std::to_string(gone.eod);
  }
  // The exits trade against the entry's side: on a flat account they open a position of that
  // side, on one held on that side they add to it.
  const char* side = gone.entry_side == Side::Buy ? "short" : "long";
  const std::string effect = gone.position == 0 ? std::string("open a ") + side + " position"
                                                : std::string("add to the ") + side + " position";
  // The wording follows the IDs: with stop 1002, no end-of-day exit, a Buy entry 1001 and position
  // 0, it reads "cancelling the exit of bracket 1001 (stop 1002), which would open a short
  // position".
  const bool both = gone.stop != 0 && gone.eod != 0;
  return gone.symbol + " position is " + std::to_string(gone.position) +
         (gone.month.empty() ? "" : " in " + gone.month) + ": cancelling the " +
         (both ? "exits" : "exit") + " of bracket " + std::to_string(gone.entry) + " (" + exits +
         "), which would " + effect;
}

std::size_t cancel_exits_without_position(PositionBook& positions, OrderBook& orders, Output& out,
                                          const std::function<void(long)>& cancel) {
  const std::vector<PositionBook::GoneExits> gone = positions.take_exits_without_position();
  for (const auto& g : gone) {
    orders.forget_exits(g.symbol, g.stop, g.eod);
    report_order_lines(out,
                       {{status_kind::EXITS_CANCELLED, exits_without_position_line(g), g.symbol}});
  }
  // A second pass, so that every bracket is already forgotten and reported when the first cancel
  // goes out.
  for (const auto& g : gone) {
    for (const long id : {g.stop, g.eod}) {
      if (id != 0) cancel(id);
    }
  }
  return gone.size();
}

}  // namespace quillon
