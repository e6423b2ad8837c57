// The position book on its own: reported and unknown positions and the orders in flight, as a
// signal's snapshot sees them, and the lines its order records give. No socket, no output.
#include "orders/position_book.h"

#include "orders/exits_without_position.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace quillon {
namespace {

std::vector<std::string> texts(const std::vector<StatusLine>& lines) {
  std::vector<std::string> out;
  for (const StatusLine& l : lines) out.push_back(l.message);
  return out;
}

using Positions = std::vector<std::pair<std::string, std::int64_t>>;

TEST(PositionBook, ReportedPositionsInSymbolOrder) {
  PositionBook book;
  EXPECT_EQ(book.snapshot("MNQ").reported, 0);
  EXPECT_TRUE(book.positions().empty());
  for (const auto& [sym, qty] : Positions{{"MNQ", 2}, {"ES", -1}, {"NQ", 0}, {"MES", 3}}) {
    EXPECT_FALSE(book.settle(sym, qty));
  }
  EXPECT_EQ(book.positions(), (Positions{{"ES", -1}, {"MES", 3}, {"MNQ", 2}, {"NQ", 0}}));
  EXPECT_EQ(book.snapshot("ES").reported, -1);
}

// The gateway keeps a position per contract month; on roll day the expiring and the new month are
// both reported. Each month's line stands for itself: the symbol holds their sum, and the month a
// change must trade is the one held (the earlier of two).
TEST(PositionBook, EachContractMonthKeepsItsOwnPosition) {
  const struct {
    const char* name;
    Positions lines;  // (month, position) in the order reported
    std::int64_t reported;
    std::optional<std::string> held;
  } cases[] = {
      {"the old month held, the new one flat", {{"202703", -1}, {"202706", 0}}, -1, "202703"},
      {"the new month's line first", {{"202706", 0}, {"202703", -1}}, -1, "202703"},
      {"the old month closed, the new one held",
       {{"202703", -1}, {"202703", 0}, {"202706", 1}},
       1,
       "202706"},
      {"both held", {{"202706", 2}, {"202703", -1}}, 1, "202703"},
      {"nothing held", {{"202703", 0}}, 0, std::nullopt},
      {"no month named", {{"", 2}}, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PositionBook book;
    for (const auto& [month, qty] : c.lines) book.settle("MNQ", qty, month);
    book.settle("ES", 3, "202703");
    const PositionBook::Snapshot s = book.snapshot("MNQ");
    EXPECT_EQ(s.reported, c.reported);
    EXPECT_EQ(s.held_month, c.held);
    EXPECT_EQ(book.positions(), (Positions{{"ES", 3}, {"MNQ", c.reported}}));
  }
}

// A connection's download is the gateway's whole picture: after a reconnection the positions are
// not known until its end, and a month it no longer lists was closed meanwhile.
TEST(PositionBook, EachConnectionsDownloadReplacesThePositions) {
  PositionBook book;
  EXPECT_FALSE(book.positions_known());
  book.settle("MNQ", 2, "202703");
  book.settle("MES", -1, "202703");
  EXPECT_FALSE(book.on_download_end());
  EXPECT_TRUE(book.positions_known());

  book.forget_download();  // the connection is gone; a stop of MNQ fills meanwhile
  EXPECT_FALSE(book.positions_known());
  EXPECT_EQ(book.snapshot("MNQ").reported, 2);  // the last known, until the download ends
  book.settle("MES", -1, "202703");
  EXPECT_TRUE(book.on_download_end());
  EXPECT_TRUE(book.positions_known());
  EXPECT_EQ(book.positions(), (Positions{{"MES", -1}, {"MNQ", 0}}));
  EXPECT_EQ(book.snapshot("MNQ").held_month, std::nullopt);

  book.forget_download();
  book.settle("MES", -1, "202703");
  EXPECT_FALSE(book.on_download_end());  // nothing held went unlisted
}

TEST(PositionBook, AnUnknownPositionKeepsTheLastOneUntilASaneReport) {
  PositionBook book;
  book.settle("MNQ", 2);
  book.mark_unknown("MNQ");
  book.mark_unknown("MNQ");
  PositionBook::Snapshot s = book.snapshot("MNQ");
  EXPECT_TRUE(s.unknown);
  EXPECT_EQ(s.reported, 2);
  EXPECT_FALSE(book.snapshot("MES").unknown);
  EXPECT_TRUE(book.settle("MNQ", 1));  // usable again: said once
  EXPECT_FALSE(book.settle("MNQ", 1));
  s = book.snapshot("MNQ");
  EXPECT_FALSE(s.unknown);
  EXPECT_EQ(s.reported, 1);
}

// The trader's steps: an order placed, then sent; a bracket exit sent without a reported position.
void send(PositionBook& book, long id, const std::string& sym, Side side,
          std::optional<std::int64_t> reported, std::int64_t target,
          BracketRole role = BracketRole::Single) {
  const OrderKind kind = role == BracketRole::Stop ? OrderKind::Stop : OrderKind::Market;
  book.placed({id, sym, side, 2, kind, role, 0, role != BracketRole::Stop, ""});
  book.on_sent(id, reported, target);
}

TEST(PositionBook, OrdersInFlightCountUntilThePortfolioShowsThem) {
  PositionBook book;
  send(book, 11, "MNQ", Side::Buy, 0, 2);
  send(book, 12, "MNQ", Side::Sell, std::nullopt, 0, BracketRole::Stop);
  // No orders in flight for MES: not followed.
  send(book, 13, "MES", Side::Sell, std::nullopt, 0, BracketRole::Stop);
  EXPECT_EQ(book.snapshot("MNQ").in_flight, 2);
  EXPECT_EQ(book.snapshot("MES").in_flight, std::nullopt);
  EXPECT_TRUE(book.tracks(11));
  EXPECT_TRUE(book.tracks(12));
  EXPECT_FALSE(book.tracks(13));

  book.on_execution(11, 2.0);
  book.on_order_status(11, "Filled", 2.0);
  book.settle("MNQ", 0);  // an update from before the fill settles nothing
  EXPECT_EQ(book.snapshot("MNQ").in_flight, 2);
  book.settle("MNQ", 2);
  EXPECT_EQ(book.snapshot("MNQ").in_flight, std::nullopt);
  EXPECT_FALSE(book.tracks(11));
  EXPECT_FALSE(book.tracks(12));
}

TEST(PositionBook, OrdersThatNeverWentOutLeaveNothingInFlight) {
  PositionBook book;
  // A market order refused with a not-sent code in an error report.
  send(book, 21, "MNQ", Side::Buy, 1, 3);
  EXPECT_TRUE(book.on_order_error(21, 504, "Not connected").lines.empty());
  EXPECT_FALSE(book.tracks(21));
  EXPECT_EQ(book.snapshot("MNQ").in_flight, std::nullopt);
  // One whose placeOrder raised, and one whose refusal placeOrder returned.
  send(book, 22, "MNQ", Side::Buy, 1, 3);
  book.on_not_sent(22, "placeOrder failed");
  EXPECT_FALSE(book.tracks(22));
  send(book, 23, "MES", Side::Buy, 0, 1);
  book.on_not_sent(23, "error 509: Lost");
  EXPECT_FALSE(book.tracks(23));
  EXPECT_EQ(book.snapshot("MES").in_flight, std::nullopt);
  // A bracket chain that was cut at its stop: none of its three orders was transmitted.
  const long ids[3] = {31, 32, 33};
  send(book, 31, "MES", Side::Sell, 0, -1, BracketRole::Entry);
  send(book, 32, "MES", Side::Buy, std::nullopt, 0, BracketRole::Stop);
  book.on_not_sent(32, "error 504: Not connected");
  book.on_chain_cut(ids, 1);
  EXPECT_EQ(book.snapshot("MES").in_flight, std::nullopt);
  EXPECT_FALSE(book.tracks(31));
  EXPECT_FALSE(book.tracks(32));
}

TEST(PositionBook, OrderReportsGiveTheHostsLines) {
  PositionBook book;
  book.placed({7, "MNQ", Side::Buy, 2, OrderKind::Market, BracketRole::Single, 0, true, ""});
  EXPECT_EQ(book.describe(7), "Order 7 BUY 2 MNQ MKT");
  EXPECT_EQ(
      texts(book.on_order_error(7, 201, "Order rejected").lines),
      (std::vector<std::string>{"Order 7 BUY 2 MNQ MKT refused by IB: error 201: Order rejected"}));
  book.placed({9, "MES", Side::Sell, 1, OrderKind::Market, BracketRole::Single, 0, true, ""});
  book.cancel_requested(9);
  EXPECT_TRUE(book.on_order_status(9, "Cancelled", 0).lines.empty());
  // A gateway's status word is read here: ApiCancelled is a cancel, quoted as the gateway wrote it.
  book.placed({10, "MES", Side::Sell, 1, OrderKind::Market, BracketRole::Single, 0, true, ""});
  EXPECT_EQ(texts(book.on_order_status(10, "ApiCancelled", 0).lines),
            (std::vector<std::string>{"Order 10 SELL 1 MES MKT cancelled at IB without a cancel "
                                      "request (status ApiCancelled)"}));
  EXPECT_EQ(book.on_order_status(10, "Filled", 1).diagnostics,
            (std::vector<std::string>{
                "Order 10 SELL 1 MES MKT: status Filled ignored, the order is Cancelled"}));
  // A stop cancelled while its sibling works waits for a barrier; a closed connection answers it.
  const LiveExits exits{1, 2, 3, "aq_MNQ_1"};
  book.follow_adopted("MNQ", exits, Side::Sell, 2);
  const OrderLines held = book.on_order_status(2, "Cancelled", 0);
  EXPECT_TRUE(held.lines.empty());
  EXPECT_TRUE(held.barrier);
  EXPECT_EQ(book.on_connection_closed().size(), 2u);
  EXPECT_TRUE(book.on_barrier().empty());
}

// An error whose code the table does not list leaves a working order in flight, unclear, until the
// gateway says more: each way it can be settled, one case each.
TEST(PositionBook, AnUnclearErrorIsSettledByWhatTheGatewaySaysNext) {
  const std::string told =
      "Order 41 BUY 2 MNQ MKT reported error 55555: What (a code the bridge does not know: the "
      "open "
      "orders are asked whether it stands)";
  const struct {
    const char* name;
    std::function<OrderLines(PositionBook&)> evidence;
    std::vector<std::string> lines;
    std::optional<std::int64_t> in_flight;  // afterwards
  } cases[] = {
      {"listed, then the list ends",
       [](PositionBook& b) {
         b.on_open_order(41);
         return b.settle_unclear();
       },
       {"Order 41 BUY 2 MNQ MKT stands at IB after error 55555: What (among the open orders)"},
       2},
      {"absent from the list",
       [](PositionBook& b) { return b.settle_unclear(); },
       {"Order 41 BUY 2 MNQ MKT refused by IB: error 55555: What (not among the open orders)"},
       std::nullopt},
      {"a working status",
       [](PositionBook& b) { return b.on_order_status(41, "Submitted", 0); },
       {"Order 41 BUY 2 MNQ MKT stands at IB after error 55555: What (status Submitted)"},
       2},
      {"an end the status gives",
       [](PositionBook& b) { return b.on_order_status(41, "Inactive", 0); },
       {"Order 41 BUY 2 MNQ MKT ended Inactive at IB without a cancel request"},
       std::nullopt},
      {"an execution, then the list",
       [](PositionBook& b) {
         b.on_execution(41, 1.0, "e1");
         return b.settle_unclear();
       },
       {},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PositionBook book;
    send(book, 41, "MNQ", Side::Buy, 0, 2);
    const OrderLines first = book.on_order_error(41, 55555, "What");
    EXPECT_EQ(texts(first.lines), (std::vector<std::string>{told}));
    EXPECT_TRUE(first.open_orders);
    EXPECT_EQ(book.unclear("MNQ"), (std::vector<long>{41}));
    EXPECT_EQ(book.snapshot("MNQ").in_flight, 2);
    // Told twice, the list is asked for once.
    EXPECT_FALSE(book.on_order_error(41, 55555, "What").open_orders);
    EXPECT_EQ(texts(c.evidence(book).lines), c.lines);
    EXPECT_TRUE(book.unclear("MNQ").empty());
    EXPECT_EQ(book.snapshot("MNQ").in_flight, c.in_flight);
    // Nothing is left to settle.
    EXPECT_TRUE(book.settle_unclear().lines.empty());
  }
  // An order that has ended is only told of.
  PositionBook book;
  send(book, 42, "MES", Side::Sell, 0, -2);
  book.on_order_status(42, "Filled", 2);
  const OrderLines late = book.on_order_error(42, 55555, "What");
  EXPECT_EQ(texts(late.lines),
            (std::vector<std::string>{"Order 42 SELL 2 MES MKT reported error 55555: "
                                      "What"}));
  EXPECT_FALSE(late.open_orders);
  EXPECT_TRUE(book.unclear("MES").empty());
}

// A bracket's position closed or reversed outside the bridge: its exits would open a position, so
// they are given up (their cancels requested, once). Judged in the entry's month, from a whole
// download, while nothing of the bridge is in flight for the symbol.
TEST(PositionBook, ABracketWhosePositionIsGoneGivesUpItsExits) {
  using Gone = PositionBook::GoneExits;
  const struct {
    const char* name;
    std::function<void(PositionBook&)> then;
    std::optional<Gone> gone;
  } cases[] = {
      {"flat", [](PositionBook& b) { b.settle("MNQ", 0, "202603"); },
       Gone{"MNQ", "202603", 0, 1, Side::Buy, 2, 3}},
      {"on the other side", [](PositionBook& b) { b.settle("MNQ", -2, "202603"); },
       Gone{"MNQ", "202603", -2, 1, Side::Buy, 2, 3}},
      {"reduced", [](PositionBook& b) { b.settle("MNQ", 1, "202603"); }, std::nullopt},
      {"flat in its month, held in the next",
       [](PositionBook& b) {
         b.settle("MNQ", 0, "202603");
         b.settle("MNQ", 2, "202606");
       },
       Gone{"MNQ", "202603", 0, 1, Side::Buy, 2, 3}},
      {"closed by its own stop",
       [](PositionBook& b) {
         b.on_execution(2, 2.0);
         b.settle("MNQ", 0, "202603");
       },
       std::nullopt},
      {"its exits cancelled by the bridge",
       [](PositionBook& b) {
         b.cancel_requested(2);
         b.cancel_requested(3);
         b.settle("MNQ", 0, "202603");
       },
       std::nullopt},
      {"its stop cancelled at IB, the end-of-day exit working",
       [](PositionBook& b) {
         b.on_order_status(2, "Cancelled", 0);
         b.settle("MNQ", 0, "202603");
       },
       Gone{"MNQ", "202603", 0, 1, Side::Buy, 0, 3}},
      {"a close of the bridge's own on its way",
       [](PositionBook& b) {
         b.placed(
             {4, "MNQ", Side::Sell, 2, OrderKind::Market, BracketRole::Single, 0, true, "202603"});
         b.on_sent(4, 2, 0);
         b.settle("MNQ", 0, "202603");
       },
       std::nullopt},
      {"a position that is no number",
       [](PositionBook& b) {
         b.settle("MNQ", 0, "202603");
         b.mark_unknown("MNQ");
       },
       std::nullopt},
      {"a download not ended",
       [](PositionBook& b) {
         b.forget_download();
         b.settle("MNQ", 0, "202603");
       },
       std::nullopt},
      // After a reconnection an exit is judged only once this connection shows it working: one
      // not shown may have ended while the connection was down.
      {"reconnected, neither exit shown yet",
       [](PositionBook& b) {
         b.forget_download();
         b.begin_reconnection_check();
         b.settle("MNQ", 0, "202603");
         b.on_download_end();
       },
       std::nullopt},
      {"reconnected, the end-of-day exit listed",
       [](PositionBook& b) {
         b.forget_download();
         b.begin_reconnection_check();
         b.on_open_order(3);
         b.on_open_orders_end();
         b.settle("MNQ", 0, "202603");
         b.on_download_end();
       },
       Gone{"MNQ", "202603", 0, 1, Side::Buy, 0, 3}},
      {"reconnected, both exits reported working",
       [](PositionBook& b) {
         b.forget_download();
         b.begin_reconnection_check();
         b.on_order_status(2, "Submitted", 0);
         b.on_order_status(3, "PreSubmitted", 0);
         b.settle("MNQ", 0, "202603");
         b.on_download_end();
       },
       Gone{"MNQ", "202603", 0, 1, Side::Buy, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PositionBook book;
    book.on_download_end();
    // Long 2 from flat: entry 1, stop 2, end-of-day exit 3, the entry filled and reported.
    const BracketRole roles[3] = {BracketRole::Entry, BracketRole::Stop, BracketRole::EndOfDay};
    for (long id = 1; id <= 3; ++id) {
      book.placed({id, "MNQ", id == 1 ? Side::Buy : Side::Sell, 2,
                   id == 2 ? OrderKind::Stop : OrderKind::Market, roles[id - 1], 1, id == 3,
                   "202603"});
      book.on_sent(id, id == 1 ? std::optional<std::int64_t>(0) : std::nullopt, 2);
    }
    book.on_execution(1, 2.0);
    book.on_order_status(1, "Filled", 2.0);
    book.settle("MNQ", 2, "202603");
    ASSERT_FALSE(book.exits_without_position());

    c.then(book);
    EXPECT_EQ(book.exits_without_position(), c.gone.has_value());
    const std::vector<Gone> taken = book.take_exits_without_position();
    ASSERT_EQ(taken.size(), c.gone ? 1u : 0u);
    if (!c.gone) continue;
    const Gone& g = taken.front();
    EXPECT_EQ(std::tie(g.symbol, g.month, g.position, g.entry, g.entry_side, g.stop, g.eod),
              std::tie(c.gone->symbol, c.gone->month, c.gone->position, c.gone->entry,
                       c.gone->entry_side, c.gone->stop, c.gone->eod));
    // Once: the cancels are requested, and their ends are no news.
    EXPECT_FALSE(book.exits_without_position());
    EXPECT_TRUE(book.on_order_status(3, "Cancelled", 0).lines.empty());
  }
}

// A protected change's exits (no entry of their own: the change order stands in its place) give
// up like a bracket's when their position is gone, and a stop lost under them is told with the
// position they were sized to.
TEST(PositionBook, AProtectedChangesExitsGuardThePositionTheChangeLeft) {
  // +2 -> -2: change 4 sells 4 and fills; exits 5 and 6 buy 2 each.
  const auto protected_short = [](PositionBook& book) {
    book.on_download_end();
    book.placed(
        {4, "MNQ", Side::Sell, 4, OrderKind::Market, BracketRole::Single, 0, true, "202603"});
    book.on_sent(4, 2, -2);
    book.on_execution(4, 4.0);
    book.on_order_status(4, "Filled", 4.0);
    book.placed(
        {5, "MNQ", Side::Buy, 2, OrderKind::Stop, BracketRole::Stop, 4, true, "202603", 21524.25});
    book.placed(
        {6, "MNQ", Side::Buy, 2, OrderKind::Market, BracketRole::EndOfDay, 4, true, "202603"});
    book.on_sent(5, std::nullopt, -2);
    book.on_sent(6, std::nullopt, -2);
    book.settle("MNQ", -2, "202603");
  };
  {
    PositionBook book;
    protected_short(book);
    EXPECT_FALSE(book.exits_without_position());
    EXPECT_EQ(book.describe(5), "Order 5 BUY 2 MNQ STP (stop of bracket 4)");
    // Closed by hand in TWS: the exits would open a long position.
    book.settle("MNQ", 0, "202603");
    const auto gone = book.take_exits_without_position();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(exits_without_position_line(gone.front()),
              "MNQ position is 0 in 202603: cancelling the exits of bracket 4 (stop 5, end-of-day "
              "exit 6), which would open a long position");
  }
  {
    PositionBook book;
    protected_short(book);
    const OrderLines lines = book.on_order_error(5, 201, "Order rejected");
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[1].message,
              "MNQ position -2 has no working stop (order 5 refused: error 201: Order rejected)");
  }
  {
    // The short closed by its own stop keeps nothing to cancel.
    PositionBook book;
    protected_short(book);
    book.on_execution(5, 2.0);
    book.settle("MNQ", 0, "202603");
    EXPECT_FALSE(book.exits_without_position());
  }
}

}  // namespace
}  // namespace quillon
