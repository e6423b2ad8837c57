// The fate of the bridge's orders from the gateway's reports, in the orders they may come in: one
// line per order that the gateway refuses or ends unasked, one line per bracket position that
// loses its stop, and nothing for acknowledgements, warnings and the ends the bridge expects. The
// reports go through the order registry, whose records the fates view reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/order_registry.h"
#include "orders/order_status.h"

namespace quillon {
namespace {

using Lines = std::vector<std::string>;

// One report from the gateway, a cancel request of the bridge, or the answer to a barrier.
struct Event {
  enum Kind { Error, Status, Execution, Cancel, Barrier } kind;
  long id;
  int code = 0;
  std::string text;   // the error text, the order status, or the execId
  double filled = 0;  // the filled count, or the shares executed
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
constexpr auto M = OrderKind::Market;
constexpr auto P = OrderKind::Stop;
constexpr auto B = Side::Buy;
constexpr auto S = Side::Sell;
OrderRegistry placed_orders() {
  OrderRegistry f;
  f.placed({7, "MNQ", S, 3, M, BracketRole::Single, 0, true, ""});
  f.placed({1001, "MNQ", B, 2, M, BracketRole::Entry, 1001, false, ""});
  f.placed({1002, "MNQ", S, 2, P, BracketRole::Stop, 1001, false, ""});
  f.placed({1003, "MNQ", S, 2, M, BracketRole::EndOfDay, 1001, true, ""});
  f.placed({2001, "MES", S, 1, M, BracketRole::Entry, 2001, false, ""});
  f.placed({2002, "MES", B, 1, P, BracketRole::Stop, 2001, false, ""});
  f.placed({2003, "MES", B, 1, M, BracketRole::EndOfDay, 2001, true, ""});
  return f;
}

OrderLines report(OrderRegistry& f, const Event& e) {
  if (e.kind == Event::Error) return f.on_error(e.id, e.code, e.text);
  if (e.kind == Event::Status) return f.on_status(e.id, reported_status(e.text), e.text, e.filled);
  if (e.kind == Event::Execution) return f.on_execution(e.id, e.filled, e.text);
  if (e.kind == Event::Cancel) f.cancel_requested(e.id);
  OrderLines out;
  if (e.kind == Event::Barrier) out.lines = f.on_barrier();
  return out;
}

// The lines the reports give, and the diagnostics of those their records contradict.
Lines play(OrderRegistry& f, const std::vector<Event>& events, Lines* diagnostics = nullptr) {
  Lines lines;
  for (const Event& e : events) {
    const OrderLines more = report(f, e);
    for (const StatusLine& l : more.lines) lines.push_back(l.message);
    if (diagnostics != nullptr) {
      diagnostics->insert(diagnostics->end(), more.diagnostics.begin(), more.diagnostics.end());
    }
  }
  return lines;
}

bool wants_barrier(OrderRegistry& f, const std::vector<Event>& events) {
  bool wanted = false;
  for (const Event& e : events) wanted = report(f, e).barrier || wanted;
  return wanted;
}

const std::string kOrder7 = "Order 7 SELL 3 MNQ MKT";
const std::string kStop = "Order 1002 SELL 2 MNQ STP (stop of bracket 1001)";
const std::string kCanceled = "Order Canceled - reason:";

TEST(OrderFates, EachReportSequenceGivesItsLines) {
  const struct {
    const char* name;
    std::vector<Event> events;
    Lines expected;
    Lines diagnostics = {};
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
      {"stop filled: the position is closed, a late cancel report says nothing more to the host",
       {status(1001, "Filled", 2), status(1002, "Filled", 2), err(1002, 202, kCanceled)},
       {},
       {kStop + ": error 202: " + kCanceled + " ignored, the order is Filled"}},
      {"the stop's executions fill it whole: its sibling's cancel is the OCA group's",
       {status(1001, "Filled", 2),
        {Event::Execution, 1002, 0, "e1", 2},
        status(1003, "Cancelled"),
        err(1003, 202, kCanceled),
        barrier()},
       {}},
      {"an entry filled by its executions alone is no parent gone: its stop's cancel is unasked",
       {{Event::Execution, 1001, 0, "e1", 2},
        status(1002, "Cancelled"),
        status(1003, "Cancelled"),
        barrier()},
       {"Order 1003 SELL 2 MNQ MKT (end-of-day exit of bracket 1001) cancelled at IB without a "
        "cancel request (status Cancelled)",
        kStop + " cancelled at IB without a cancel request (status Cancelled)",
        // The entry's executions are its fill: the position it opened has no stop now.
        "MNQ position 2 has no working stop (order 1002 cancelled (status Cancelled))"}},
  };
  for (const auto& c : cases) {
    OrderRegistry f = placed_orders();
    Lines diagnostics;
    EXPECT_EQ(play(f, c.events, &diagnostics), c.expected) << c.name;
    EXPECT_EQ(diagnostics, c.diagnostics) << c.name;
  }
}

// Exits adopted from an earlier process are followed like our own: their entry filled whole.
TEST(OrderFates, AdoptedExitsAreFollowedLikeTheBridgesOwn) {
  OrderRegistry f;
  f.adopted("MNQ", 1, 2, 3, Side::Sell, 2);
  EXPECT_EQ(play(f, {status(2, "Cancelled"), err(2, 202, kCanceled), barrier()}),
            (Lines{"Order 2 SELL 2 MNQ STP (stop of bracket 1) cancelled at IB without a cancel "
                   "request (status Cancelled)",
                   "MNQ position 2 has no working stop (order 2 cancelled (status Cancelled))"}));
  // Adopted again after a reconnection: what the bridge knows of them stays.
  f.adopted("MNQ", 1, 2, 3, Side::Sell, 2);
  EXPECT_TRUE(play(f, {err(2, 202, kCanceled)}).empty());

  OrderRegistry placed = placed_orders();
  // The bridge's own bracket found live: its entry is not taken as filled before it reports so.
  placed.adopted("MNQ", 1001, 1002, 1003, Side::Sell, 2);
  EXPECT_EQ(play(placed, {status(1002, "Cancelled"), barrier()}),
            (Lines{kStop + " cancelled at IB without a cancel request (status Cancelled)"}));
}

// A barrier is wanted once per end held for one, and only for a cancel an OCA group may explain.
TEST(OrderFates, AnExitsCancelWhileItsSiblingWorksWantsOneBarrier) {
  OrderRegistry f = placed_orders();
  EXPECT_FALSE(wants_barrier(f, {status(1001, "Filled", 2), err(1003, 201, "R")}))
      << "a refusal is no OCA cancel";
  EXPECT_TRUE(wants_barrier(f, {status(2001, "Filled", 1), status(2002, "Cancelled")}));
  EXPECT_FALSE(wants_barrier(f, {err(2002, 202, kCanceled)})) << "the same end told again";
  EXPECT_FALSE(wants_barrier(f, {status(7, "Cancelled")})) << "no sibling";
}

TEST(OrderFates, OurClientsOwnRefusalIsLeftToWhoeverSentTheOrder) {
  OrderRegistry f = placed_orders();
  EXPECT_TRUE(f.on_error(1002, 504, "Not connected").lines.empty());
  EXPECT_EQ(f.refusal(1002), "error 504: Not connected");
  EXPECT_EQ(f.refusal(1001), std::nullopt);
  EXPECT_EQ(f.refusal(99), std::nullopt);
  // The same transition from the trader, told what placeOrder returned.
  EXPECT_TRUE(f.on_not_sent(7, "error 579: a text the protocol cannot carry").lines.empty());
  EXPECT_EQ(f.refusal(7), "error 579: a text the protocol cannot carry");
  // Nothing it was never sent can be refused or lost later; such a report is named for the log.
  const OrderLines late = f.on_status(1002, OrderStatus::Inactive, "Inactive", 0);
  EXPECT_TRUE(late.lines.empty());
  EXPECT_EQ(late.diagnostics, (Lines{kStop + ": status Inactive ignored, the order is NotSent"}));
  EXPECT_TRUE(f.on_status(1001, OrderStatus::Filled, "Filled", 2).lines.empty());
  EXPECT_EQ(f.describe(99), "Order 99");
}

// A bracket's chain cut by our client: what went out is held at the gateway, which still ends it
// with the lines of any order, and the entry's end takes its stop along.
TEST(OrderFates, ACutChainsHeldOrdersAreStillEndedByTheGateway) {
  OrderRegistry f = placed_orders();
  f.on_error(1003, 504, "Not connected");
  const long ids[3] = {1001, 1002, 1003};
  f.on_chain_cut(ids, 2);
  EXPECT_EQ(
      play(f, {status(1001, "Inactive"), status(1002, "Cancelled")}),
      (Lines{"Order 1001 BUY 2 MNQ MKT (entry of bracket 1001) ended Inactive at IB without a "
             "cancel request"}));
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The gateway's answers to the bridge's own cancels are what they say, not errors: the caller
// logs `acknowledged` in place of the ERROR line. So is a 202 the bracket is built for: the OCA
// group cancelling an exit once its sibling filled, the children of an entry that ended unfilled.
// The same codes unasked and unexpected stay errors.
TEST(CancelAcknowledgements, OurOwnCancelsAnswersAndExpectedCancelsAreLoggedAsWhatTheyAre) {
  const std::vector<Event> asked{status(1002, "Submitted"), cancel(1002)};
  const std::vector<Event> working{status(1001, "Filled", 2), status(1002, "Submitted"),
                                   status(1003, "PreSubmitted")};
  const auto then = [&](std::vector<Event> more) {
    std::vector<Event> events = working;
    events.insert(events.end(), more.begin(), more.end());
    return events;
  };
  const struct {
    const char* name;
    std::vector<Event> before;
    long id;
    int code;
    const char* acknowledged;  // "" : the ERROR line stays
  } cases[] = {
      {"202 after our cancel", asked, 1002, 202,
       "Order 1002 SELL 2 MNQ STP (stop of bracket 1001) cancelled as asked (IB 202: text)"},
      {"10147 after our cancel", asked, 1002, 10147,
       "Order 1002 SELL 2 MNQ STP (stop of bracket 1001) was gone already when cancelled (IB "
       "10147: text)"},
      {"10148 after our cancel", asked, 1002, 10148,
       "Order 1002 SELL 2 MNQ STP (stop of bracket 1001) could not be cancelled: it had ended "
       "(IB 10148: text)"},
      {"202 of the end-of-day exit once the stop filled",
       then({status(1002, "Filled", 2), status(1003, "Cancelled")}), 1003, 202,
       "Order 1003 SELL 2 MNQ MKT (end-of-day exit of bracket 1001) cancelled by its OCA group: "
       "order 1002 filled (IB 202: text)"},
      {"202 of the stop once the end-of-day exit executed",
       then({{Event::Execution, 1003, 0, "e1", 2}}), 1002, 202,
       "Order 1002 SELL 2 MNQ STP (stop of bracket 1001) cancelled by its OCA group: order 1003 "
       "filled (IB 202: text)"},
      {"202 of an exit whose entry was refused",
       {err(1001, 201, "R")},
       1002,
       202,
       "Order 1002 SELL 2 MNQ STP (stop of bracket 1001) cancelled with its parent order 1001, "
       "which executed nothing (IB 202: text)"},
      {"202 unasked, the sibling working", working, 1002, 202, ""},
      {"202 unasked, the sibling cancelled unfilled", then({status(1003, "Cancelled")}), 1002, 202,
       ""},
      {"202 unasked of a single order", {status(7, "Submitted")}, 7, 202, ""},
      {"10147 unasked", {status(1002, "Submitted")}, 1002, 10147, ""},
      {"10147 once the sibling filled", then({status(1002, "Filled", 2)}), 1003, 10147, ""},
      {"201 after our cancel", asked, 1002, 201, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderRegistry f = placed_orders();
    play(f, c.before);
    const OrderLines out = f.on_error(c.id, c.code, "text");
    EXPECT_EQ(out.acknowledged.value_or(""), c.acknowledged);
  }
}

}  // namespace
}  // namespace quillon
