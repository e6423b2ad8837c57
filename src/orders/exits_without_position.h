// The exits of a bracket whose position is gone (closed by another client or by hand in TWS, found
// at adoption or by a portfolio update): they would open a position (the end-of-day exit at the
// close, the stop on the next move), so the bridge cancels them, with one `status` "error" line
// naming them and why. After a reconnection, only exits this connection's open orders have shown
// working are judged: the others may have ended unseen (orders/unseen_end_check.cpp). Called on the
// reader thread (after the barrier that follows a portfolio update or the account download's end)
// and on the adopting thread (main at start-up, watch after a reconnection); it holds no lock: each
// component takes its own for one step, and the cancels go out after them.
#pragma once

#include <functional>

#include "host/output.h"
#include "orders/order_book.h"
#include "orders/position_book.h"

namespace quillon {

// "MNQ position is 0 in 202603: cancelling the exits of bracket 1001 (stop 1002, end-of-day exit
// 1003), which would open a short position".
std::string exits_without_position_line(const PositionBook::GoneExits& gone);

// Takes the brackets whose position is gone from the position book (their cancels requested
// there), forgets their exits in the order book, writes each one's line (stdout and stderr), then
// sends each exit's cancel through `cancel`. Returns how many brackets it found.
std::size_t cancel_exits_without_position(PositionBook& positions, OrderBook& orders, Output& out,
                                          const std::function<void(long)>& cancel);

}  // namespace quillon
