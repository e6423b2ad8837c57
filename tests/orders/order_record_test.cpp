// The life of one order's record: from each status, each event moves it to one status, and a
// report that contradicts the status is not taken but named for the log.
#include "orders/order_record.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

using S = OrderStatus;
using K = OrderEvent::Kind;

// Order 7 SELL 2 MNQ MKT.
OrderRecord record_in(S status, bool told = false) {
  // The status is set directly, not reached by events, so a record in PartlyFilled or Filled still
  // has executed and filled at their starting 0. A case therefore has to bring the whole count
  // itself.
  OrderRecord r;
  // Quantity 2 is what the fill cases are measured against: a count of 1 is a part, 2 is the whole
  // order.
  r.order = {7, "MNQ", Side::Sell, 2, OrderKind::Market, BracketRole::Single, 0, true, ""};
  r.status = status;
  r.told = told;
  return r;
}

// `reported` is the status already read and `text` the gateway's own word, which a diagnostic
// quotes. `filled` matters even for a working status: Submitted with 1 of 2 filled gives
// PartlyFilled.
OrderEvent status(S reported, const char* text, double filled = 0) {
  return OrderEvent::status(reported, text, filled);
}

// Must match what describe() gives for the order in record_in, because each expected diagnostic
// starts with it. Change one and the other has to follow.
const std::string kOrder7 = "Order 7 SELL 2 MNQ MKT";

// The rows fall into three groups: events that move the status, late or repeated reports that
// leave it alone without a word, and contradictions that leave it alone with a diagnostic. The
// last two differ in `invalid` alone, so a new row for an ended order must decide which it is.
TEST(OrderRecord, EachEventMovesEachStatusAsTheTableSays) {
  const struct {
    const char* name;
    S from;
    // Whether the gateway had said anything of the order before. The two rows where a live order
    // is not listed end in Lost when it had not and in Gone when it had.
    bool told;
    OrderEvent event;
    S to;
    std::string invalid;  // the diagnostic, if the report is not taken
  } cases[] = {
      {"working", S::Placed, false, status(S::Submitted, "PreSubmitted"), S::Submitted, ""},
      {"working, part filled", S::Submitted, true, status(S::Submitted, "Submitted", 1),
       S::PartlyFilled, ""},
      {"part executed", S::Submitted, true, OrderEvent::execution(1, "a"), S::PartlyFilled, ""},
      {"executed whole", S::PartlyFilled, true, OrderEvent::execution(2, "b"), S::Filled, ""},
      {"status Filled", S::Submitted, true, status(S::Filled, "Filled", 2), S::Filled, ""},
      {"status Cancelled", S::Submitted, true, status(S::Cancelled, "ApiCancelled"), S::Cancelled,
       ""},
      {"status Inactive", S::Placed, false, status(S::Inactive, "Inactive"), S::Inactive, ""},
      {"refused", S::Placed, false, OrderEvent::refused("error 201: R"), S::Refused, ""},
      {"cancelled by an error", S::PartlyFilled, true, OrderEvent::cancelled("error 202: C"),
       S::Cancelled, ""},
      {"not sent", S::Placed, false, OrderEvent::not_sent("error 504: Not connected"), S::NotSent,
       ""},
      {"not listed, never told", S::Placed, false, OrderEvent::of(K::NotListed), S::Lost, ""},
      {"not listed, told before", S::Submitted, true, OrderEvent::of(K::NotListed), S::Gone, ""},
      {"held entry", S::Placed, false, OrderEvent::of(K::NeverTransmitted), S::NeverTransmitted,
       ""},
      {"adopted", S::Placed, false, OrderEvent::of(K::Adopted, 2), S::Adopted, ""},
      {"the gateway ends a held entry", S::NeverTransmitted, false,
       status(S::Cancelled, "Cancelled"), S::Cancelled, ""},
      {"a held entry stays held", S::NeverTransmitted, true, status(S::Submitted, "PreSubmitted"),
       S::NeverTransmitted, ""},
      {"a refusal's Inactive", S::Refused, true, status(S::Inactive, "Inactive"), S::Refused, ""},
      {"an Inactive's refusal", S::Inactive, true, OrderEvent::refused("error 201: R"), S::Inactive,
       ""},
      {"a Cancelled's 202", S::Cancelled, true, OrderEvent::cancelled("error 202: C"), S::Cancelled,
       ""},
      {"Filled told again", S::Filled, true, status(S::Filled, "Filled", 2), S::Filled, ""},
      {"a late working status", S::Filled, true, status(S::Submitted, "Submitted", 2), S::Filled,
       ""},
      {"a listed order ended", S::Filled, true, OrderEvent::of(K::NotListed), S::Filled, ""},
      {"ended, not held", S::Filled, true, OrderEvent::of(K::NeverTransmitted), S::Filled, ""},
      {"a late word on an order gone", S::Gone, true, status(S::Cancelled, "Cancelled"), S::Gone,
       ""},
      {"the adopted entry's Filled", S::Adopted, true, status(S::Filled, "Filled", 2), S::Adopted,
       ""},
      {"our client refused it twice", S::NotSent, false, OrderEvent::not_sent("error 504: N"),
       S::NotSent, ""},
      {"Cancelled after Filled", S::Filled, true, status(S::Cancelled, "Cancelled"), S::Filled,
       kOrder7 + ": status Cancelled ignored, the order is Filled"},
      {"a 202 after Filled", S::Filled, true, OrderEvent::cancelled("error 202: C"), S::Filled,
       kOrder7 + ": error 202: C ignored, the order is Filled"},
      {"Filled after Cancelled", S::Cancelled, true, status(S::Filled, "Filled", 2), S::Cancelled,
       kOrder7 + ": status Filled ignored, the order is Cancelled"},
      {"executed whole after Cancelled", S::Cancelled, true, OrderEvent::execution(2, "a"),
       S::Cancelled, kOrder7 + ": executions of 2 (a) ignored, the order is Cancelled"},
      {"a report of an order never sent", S::NotSent, false, status(S::Inactive, "Inactive"),
       S::NotSent, kOrder7 + ": status Inactive ignored, the order is NotSent"},
      {"a fill of an order never read", S::Lost, false, status(S::Filled, "Filled", 2), S::Lost,
       kOrder7 + ": status Filled ignored, the order is Lost"},
      {"not sent after it filled", S::Filled, true, OrderEvent::not_sent("error 509: L"), S::Filled,
       kOrder7 + ": not sent (error 509: L) ignored, the order is Filled"},
  };
  for (const auto& c : cases) {
    // The checks below don't stop at a failure, so the row's name is needed to tell which case
    // failed.
    SCOPED_TRACE(c.name);
    OrderRecord r = record_in(c.from, c.told);
    // apply() changes the record in place and also returns the move. Both are checked, so the
    // returned `to` can't drift from the status stored.
    const Transition t = apply(r, c.event);
    EXPECT_EQ(t.from, c.from);
    EXPECT_EQ(t.to, c.to);
    EXPECT_EQ(r.status, c.to);
    // No diagnostic and an empty one compare equal here, which lets a row write "" for a report
    // that is taken.
    EXPECT_EQ(t.invalid.value_or(""), c.invalid);
  }
}

// What the status depends on besides the table: the counts and the flags every event leaves.
TEST(OrderRecord, CountsAndFlagsAreTakenWhateverTheStatus) {
  OrderRecord r = record_in(S::Placed);
  apply(r, OrderEvent::execution(1, "a"));
  apply(r, OrderEvent::execution(1, "a"));  // told twice: counted once
  EXPECT_EQ(r.executed, 1);
  EXPECT_EQ(r.status, S::PartlyFilled);
  apply(r, OrderEvent::execution(0.5, ""));  // without an execId every report counts
  apply(r, OrderEvent::execution(0.5, ""));
  // 1 + 0.5 + 0.5 reaches the quantity of 2, so executions alone fill the order, before any status
  // says Filled.
  EXPECT_EQ(r.status, S::Filled);
  apply(r, status(S::Filled, "Filled", 1));
  apply(r, status(S::Filled, "Filled", 0));  // the largest filled count stays
  EXPECT_EQ(r.filled, 1);
  // Executions add up to 2 and the status count is 1. The two describe the same trades, so the
  // result is 2 and not their sum, 3.
  EXPECT_EQ(traded(r), 2);

  // Starts from an ended order to show that the flags are still taken while the status stays
  // Filled.
  OrderRecord c = record_in(S::Filled);
  apply(c, OrderEvent::of(K::CancelRequested));
  apply(c, OrderEvent::of(K::Listed));
  EXPECT_TRUE(c.cancel_requested);
  EXPECT_TRUE(c.listed);
  // record_in left this false, so the events above set it.
  EXPECT_TRUE(c.told);
  EXPECT_EQ(c.status, S::Filled);

  // Our client's reason is kept from the first refusal only.
  OrderRecord n = record_in(S::Placed);
  apply(n, OrderEvent::not_sent("error 504: Not connected"));
  apply(n, OrderEvent::not_sent("error 509: Lost"));
  EXPECT_EQ(n.refusal, "error 504: Not connected");
  // An adopted entry filled whole before this process.
  OrderRecord a = record_in(S::Placed);
  apply(a, OrderEvent::of(K::Adopted, 2));
  // The number given with Adopted becomes the filled count, though no execution was reported.
  EXPECT_EQ(a.filled, 2);
}

// A stop's trigger is the price the gateway's open orders show once they show one: a person may
// have moved it in TWS, and an adopted stop is known from there alone.
TEST(OrderRecord, AListedStopTakesThePriceTheGatewayShows) {
  const double unset = 1.7976931348623157e308;  // the API's unset double
  const struct {
    const char* name;
    OrderKind kind;
    S status;
    // 0 stands for a trigger that is not known yet.
    double trigger;  // before
    double listed;
    double expected;
  } cases[] = {
      {"a working stop moved", OrderKind::Stop, S::Submitted, 20576.25, 20500.0, 20500.0},
      {"an adopted stop, its price not known", OrderKind::Stop, S::Placed, 0, 20576.25, 20576.25},
      {"the same price", OrderKind::Stop, S::Submitted, 20576.25, 20576.25, 20576.25},
      {"no price given", OrderKind::Stop, S::Submitted, 20576.25, 0, 20576.25},
      {"the unset price", OrderKind::Stop, S::Submitted, 20576.25, unset, 20576.25},
      {"a price below zero", OrderKind::Stop, S::Submitted, 20576.25, -1, 20576.25},
      {"a stop that ended", OrderKind::Stop, S::Filled, 20576.25, 20500.0, 20576.25},
      {"a market order", OrderKind::Market, S::Submitted, 0, 20500.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderRecord r = record_in(c.status, true);
    // record_in builds a market order, so the kind and trigger are replaced before the event is
    // applied.
    r.order.kind = c.kind;
    r.order.trigger = c.trigger;
    // The listed price is taken only for a stop that has not ended, and only if it is above zero
    // and not the unset value. Without that last check, 1.797e308 would pass as a price and
    // overwrite 20576.25.
    const Transition t = apply(r, OrderEvent::listed(c.listed));
    EXPECT_EQ(r.order.trigger, c.expected);
    // Being listed never moves the status in these cases, not even for the stop that is already
    // Filled.
    EXPECT_EQ(t.to, c.status);
    // The flag is set even where the price is passed over.
    EXPECT_TRUE(r.listed);
  }
}

// A held entry counts as ended but not closed because the gateway can still end it: in the table
// above, a Cancelled report moves NeverTransmitted to Cancelled, while Filled or Gone keep their
// status.
TEST(OrderRecord, EndedAndClosedSplitOnlyAtTheHeldEntry) {
  for (S s : {S::Placed, S::Submitted, S::PartlyFilled}) {
    EXPECT_FALSE(ended(s));
    EXPECT_FALSE(closed(s));
  }
  // These lists are written out by hand, so a status added to the enum is not checked until it is
  // put in one of them.
  for (S s : {S::Filled, S::Cancelled, S::Refused, S::Inactive, S::NotSent, S::Lost, S::Gone,
              S::Adopted}) {
    EXPECT_TRUE(ended(s));
    EXPECT_TRUE(closed(s));
  }
  EXPECT_TRUE(ended(S::NeverTransmitted));
  EXPECT_FALSE(closed(S::NeverTransmitted));
}

// The number in the suffix is the order's bracket field, not its own id. An order with the Single
// role gets no suffix, as kOrder7 shows.
TEST(OrderRecord, DescribeNamesTheOrderAndItsBracket) {
  OrderRecord r;
  r.order = {1002, "MNQ", Side::Sell, 2, OrderKind::Stop, BracketRole::Stop, 1001, false, ""};
  EXPECT_EQ(describe(r), "Order 1002 SELL 2 MNQ STP (stop of bracket 1001)");
  r.order = {1003, "MES", Side::Buy, 1, OrderKind::Market, BracketRole::EndOfDay, 1001, true, ""};
  EXPECT_EQ(describe(r), "Order 1003 BUY 1 MES MKT (end-of-day exit of bracket 1001)");
  // A whole count prints without decimals and keeps its sign; a fraction is not rounded away.
  EXPECT_EQ(quantity_text(-2), "-2");
  EXPECT_EQ(quantity_text(1.5), "1.5");
}

}  // namespace
}  // namespace quillon
