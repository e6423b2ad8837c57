// The fate of the bridge's orders from the gateway's reports, in the orders they may come in: one
// line per order that the gateway refuses or ends unasked, one line per bracket position that
// loses its stop, and nothing for acknowledgements, warnings and the ends the bridge expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/order_fates.h"

namespace quillon {
namespace {

using Lines = std::vector<std::string>;

// One report from the gateway, a cancel request of the bridge, or the answer to a barrier.
struct Event {
  enum Kind { Error, Status, Cancel, Barrier } kind;
  long id;
  int code = 0;
  std::string text;  // the error text, or the order status
  double filled = 0;
};
Event err(long id, int code, std::string text) {
  return {Event::Error, id, code, std::move(text), 0};
}
Event status(long id, std::string s, double filled = 0) {
  return {Event::Status, id, 0, std::move(s), filled};
}
Event cancel(long id) {
  return {Event::Cancel, id, 0, "", 0};
}
Event barrier() {
  return {Event::Barrier, 0, 0, "", 0};
}

// A single market order 7 (SELL 3 MNQ), a long MNQ bracket 1001/1002/1003 of 2 and a short MES
// bracket 2001/2002/2003 of 1.
OrderFates placed_orders() {
  OrderFates f;
  f.placed({7, "SELL", 3, "MNQ", "MKT", OrderRole::Single, 0});
  f.placed({1001, "BUY", 2, "MNQ", "MKT", OrderRole::Entry, 1001});
  f.placed({1002, "SELL", 2, "MNQ", "STP", OrderRole::Stop, 1001});
  f.placed({1003, "SELL", 2, "MNQ", "MKT", OrderRole::EndOfDay, 1001});
  f.placed({2001, "SELL", 1, "MES", "MKT", OrderRole::Entry, 2001});
  f.placed({2002, "BUY", 1, "MES", "STP", OrderRole::Stop, 2001});
  f.placed({2003, "BUY", 1, "MES", "MKT", OrderRole::EndOfDay, 2001});
  return f;
}

Lines play(OrderFates& f, const std::vector<Event>& events) {
  Lines lines;
  for (const Event& e : events) {
    Lines more;
    if (e.kind == Event::Error) more = f.on_error(e.id, e.code, e.text);
    if (e.kind == Event::Status) more = f.on_status(e.id, e.text, e.filled);
    if (e.kind == Event::Cancel) f.cancel_requested(e.id);
    if (e.kind == Event::Barrier) more = f.on_barrier();
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

const std::string kOrder7 = "Order 7 SELL 3 MNQ MKT";
const std::string kStop = "Order 1002 SELL 2 MNQ STP (stop of bracket 1001)";
const std::string kCanceled = "Order Canceled - reason:";

TEST(OrderFates, EachReportSequenceGivesItsLines) {
  const struct {
    const char* name;
    std::vector<Event> events;
    Lines expected;
  } cases[] = {
      {"refusal, then Inactive",
       {err(7, 201, "Order rejected - reason: X"), status(7, "Inactive")},
       {kOrder7 + " refused by IB: error 201: Order rejected - reason: X"}},
      {"Inactive before the refusal",
       {status(7, "Inactive"), err(7, 201, "Order rejected - reason: X")},
       {kOrder7 + " ended Inactive at IB without a cancel request"}},
      {"cancelled unasked, status first",
       {status(7, "Cancelled"), err(7, 202, kCanceled)},
       {kOrder7 + " cancelled at IB without a cancel request (status Cancelled)"}},
      {"cancelled unasked, 202 first",
       {err(7, 202, kCanceled), status(7, "ApiCancelled")},
       {kOrder7 + " cancelled by IB without a cancel request: error 202: " + kCanceled}},
      {"our own cancel acknowledged",
       {status(7, "Submitted"), cancel(7), status(7, "Cancelled"), err(7, 202, kCanceled)},
       {}},
      {"our cancel of an order already done",
       {status(7, "Filled", 3), cancel(7),
        err(7, 161,
            "Cancel attempted when order is not in a "
            "cancellable state"),
        err(7, 10147, "not found"), err(7, 10148, "cannot be cancelled, state: Filled.")},
       {}},
      {"warnings leave the order standing",
       {err(7, 399, "Order Message: held until the market opens"),
        err(7, 2109, "Outside Regular Trading Hours attribute ignored"), status(7, "Submitted")},
       {}},
      {"a report about an order not placed here",
       {err(99, 201, "Order rejected"), status(99, "Inactive")},
       {}},
      {"stop refused before the entry fills: the watch speaks at the fill, once",
       {err(1002, 201, "R"), status(1002, "Inactive"), status(1001, "Filled", 2),
        status(1001, "Filled", 2)},
       {kStop + " refused by IB: error 201: R",
        "MNQ position 2 has no working stop (order 1002 refused: error 201: R)"}},
      {"stop cancelled by the broker while the position is held: said at the barrier",
       {status(1001, "Filled", 2), status(1002, "Cancelled"), err(1002, 202, kCanceled), barrier()},
       {kStop + " cancelled at IB without a cancel request (status Cancelled)",
        "MNQ position 2 has no working stop (order 1002 cancelled (status Cancelled))"}},
      {"stop goes Inactive after a partial fill of the entry",
       {status(1001, "Submitted", 1), status(1002, "Inactive")},
       {kStop + " ended Inactive at IB without a cancel request",
        "MNQ position 1 has no working stop (order 1002 inactive)"}},
      {"short position whose stop goes Inactive",
       {status(2001, "Filled", 1), status(2002, "Inactive")},
       {"Order 2002 BUY 1 MES STP (stop of bracket 2001) ended Inactive at IB without a cancel "
        "request",
        "MES position -1 has no working stop (order 2002 inactive)"}},
      {"end-of-day exit filled: its OCA sibling's cancel is expected",
       {status(1001, "Filled", 2), status(1003, "Filled", 2), status(1002, "Cancelled"),
        err(1002, 202, kCanceled)},
       {}},
      {"the stop's OCA Cancelled before the end-of-day exit's Filled",
       {status(1001, "Filled", 2), status(1002, "Cancelled"), err(1002, 202, kCanceled),
        status(1003, "Filled", 2), barrier()},
       {}},
      {"the end-of-day exit's OCA Cancelled before the stop's Filled",
       {status(1001, "Filled", 2), err(1003, 202, kCanceled), status(1003, "Cancelled"),
        status(1002, "Filled", 2), barrier()},
       {}},
      {"the bridge cancels the exits to change the position",
       {status(1001, "Filled", 2), cancel(1002), cancel(1003), status(1002, "Cancelled"),
        err(1002, 202, kCanceled), status(1003, "Cancelled"), err(1003, 202, kCanceled)},
       {}},
      {"entry refused: its exits go with it",
       {err(1001, 201, "R"), status(1002, "Cancelled"), err(1002, 202, kCanceled),
        status(1003, "Cancelled"), err(1003, 202, kCanceled)},
       {"Order 1001 BUY 2 MNQ MKT (entry of bracket 1001) refused by IB: error 201: R"}},
      {"end-of-day exit refused: the stop still protects the position",
       {status(1001, "Filled", 2), err(1003, 201, "R")},
       {"Order 1003 SELL 2 MNQ MKT (end-of-day exit of bracket 1001) refused by IB: error 201: R"}},
      {"stop filled: the position is closed, a late cancel report says nothing more",
       {status(1001, "Filled", 2), status(1002, "Filled", 2), err(1002, 202, kCanceled)},
       {}},
  };
  for (const auto& c : cases) {
    OrderFates f = placed_orders();
    EXPECT_EQ(play(f, c.events), c.expected) << c.name;
  }
}

// Exits adopted from an earlier process are followed like our own: their entry filled whole.
TEST(OrderFates, AdoptedExitsAreFollowedLikeTheBridgesOwn) {
  OrderFates f;
  f.adopted("MNQ", 1, 2, 3, "SELL", 2);
  EXPECT_EQ(play(f, {status(2, "Cancelled"), err(2, 202, kCanceled), barrier()}),
            (Lines{"Order 2 SELL 2 MNQ STP (stop of bracket 1) cancelled at IB without a cancel "
                   "request (status Cancelled)",
                   "MNQ position 2 has no working stop (order 2 cancelled (status Cancelled))"}));
  // Adopted again after a reconnection: what the bridge knows of them stays.
  f.adopted("MNQ", 1, 2, 3, "SELL", 2);
  EXPECT_TRUE(play(f, {err(2, 202, kCanceled)}).empty());

  OrderFates placed = placed_orders();
  // The bridge's own bracket found live: its entry is not taken as filled before it reports so.
  placed.adopted("MNQ", 1001, 1002, 1003, "SELL", 2);
  EXPECT_EQ(play(placed, {status(1002, "Cancelled"), barrier()}),
            (Lines{kStop + " cancelled at IB without a cancel request (status Cancelled)"}));
}

// A barrier is wanted once per end held for one, and only for a cancel an OCA group may explain.
TEST(OrderFates, AnExitsCancelWhileItsSiblingWorksWantsOneBarrier) {
  OrderFates f = placed_orders();
  play(f, {status(1001, "Filled", 2), err(1003, 201, "R")});
  EXPECT_FALSE(f.take_barrier_wanted()) << "a refusal is no OCA cancel";
  play(f, {status(2001, "Filled", 1), status(2002, "Cancelled")});
  EXPECT_TRUE(f.take_barrier_wanted());
  EXPECT_FALSE(f.take_barrier_wanted());
  play(f, {err(2002, 202, kCanceled)});
  EXPECT_FALSE(f.take_barrier_wanted()) << "the same end told again";
  play(f, {status(7, "Cancelled")});
  EXPECT_FALSE(f.take_barrier_wanted()) << "no sibling";
}

TEST(OrderFates, OurClientsOwnRefusalIsLeftToWhoeverSentTheOrder) {
  OrderFates f = placed_orders();
  EXPECT_TRUE(f.on_error(1002, 504, "Not connected").empty());
  EXPECT_EQ(f.not_sent(1002), "error 504: Not connected");
  EXPECT_EQ(f.not_sent(1001), std::nullopt);
  EXPECT_EQ(f.not_sent(99), std::nullopt);
  // Nothing it was never sent can be refused or lost later.
  EXPECT_TRUE(f.on_status(1002, "Inactive", 0).empty());
  EXPECT_TRUE(f.on_status(1001, "Filled", 2).empty());
  EXPECT_EQ(f.describe(99), "Order 99");
}

}  // namespace
}  // namespace quillon
