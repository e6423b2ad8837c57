// The order book on its own: the last bracket's exits, the symbols whose open orders are all known,
// and the sweep's and the exit adoption's open-order queries. No socket, no output.
#include "orders/order_book.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

constexpr int kClientId = 1;

struct Open {
  long id;
  const char* sym;
  const char* status;
  int client_id = kClientId;
  const char* type = "STP";
  const char* oca = "";
  long parent = 0;
};

void report(OrderBook& book, const Open& o, bool in_flight = false) {
  tws::Contract contract;
  contract.symbol = o.sym;
  tws::Order order;
  order.clientId = o.client_id;
  order.orderType = o.type;
  order.ocaGroup = o.oca;
  order.parentId = o.parent;
  tws::OrderState state;
  state.status = o.status;
  book.on_open_order(o.id, contract, order, state, in_flight);
}

TEST(OrderBook, ABracketsExitsAreTakenOnceByThePositionChange) {
  OrderBook book(kClientId);
  book.record_exits("MNQ", 1002, 1003);
  OrderBook::TakenExits taken = book.take_exits("MNQ");
  EXPECT_EQ(taken.exits, (std::pair<long, long>{1002, 1003}));
  EXPECT_FALSE(taken.orders_known);
  EXPECT_EQ(book.take_exits("MNQ").exits, std::nullopt);
  EXPECT_EQ(book.take_exits("MES").exits, std::nullopt);
}

TEST(OrderBook, TheSweepCollectsTheSymbolsOpenOrdersThatAreNotInFlight) {
  OrderBook book(kClientId);
  report(book, {1, "MNQ", "Submitted"});  // no sweep open: nothing collected
  OpenOrderQuery query = book.open_sweep();
  EXPECT_FALSE(query.wait_for_end(0));
  report(book, {2, "MNQ", "Submitted"});
  report(book, {3, "MNQ", "PreSubmitted", 7});  // another client's order is swept as well
  report(book, {4, "MES", "Submitted"});
  report(book, {5, "MNQ", "Submitted"}, true);  // in flight: not stale
  // Done, also when another API session cancelled it: nothing to cancel.
  for (const char* done : {"Filled", "Cancelled", "ApiCancelled", "Inactive"}) {
    report(book, {6, "MNQ", done});
  }
  book.on_open_order_end();
  EXPECT_TRUE(query.wait_for_end(0));
  EXPECT_EQ(stale_orders(query.close(), "MNQ"), (std::vector<long>{2, 3}));
  report(book, {8, "MNQ", "Submitted"});
  EXPECT_TRUE(query.close().empty());

  // A sweep that saw the whole list and cancelled everything: the symbol's orders are all known.
  book.mark_known("MNQ");
  EXPECT_TRUE(book.take_exits("MNQ").orders_known);
  book.forget_known("MNQ");
  EXPECT_FALSE(book.take_exits("MNQ").orders_known);
}

TEST(OrderBook, AdoptionCollectsThisClientsLiveOrdersTheLatestReportWinning) {
  OrderBook book(kClientId);
  report(book, {1, "MNQ", "Submitted"});  // before the adoption opens: not collected
  OpenOrderQuery query = book.open_adoption();
  report(book, {2, "MNQ", "PreSubmitted", kClientId, "STP", "aq_MNQ_10", 10});
  report(book, {3, "MNQ", "PreSubmitted", kClientId, "MKT", "aq_MNQ_10", 10});
  report(book, {4, "MES", "Submitted", 9});  // another client's
  report(book, {5, "MES", "Submitted"});
  report(book, {5, "MES", "Filled"});  // done: no longer protects anything
  report(book, {7, "MNQ", "PreSubmitted", kClientId, "MKT", "aq_MNQ_20", 20});
  report(book, {7, "MNQ", "ApiCancelled", kClientId, "MKT", "aq_MNQ_20", 20});
  book.on_open_order_end();
  EXPECT_TRUE(query.wait_for_end(0));
  std::vector<LiveOrder> others;
  const std::vector<LiveOrder> live = book.live_orders(query.close(), &others);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].order_id, 2);
  EXPECT_EQ(live[0].order_type, "STP");
  EXPECT_EQ(live[1].order_id, 3);
  EXPECT_EQ(live[1].oca_group, "aq_MNQ_10");
  EXPECT_EQ(live[1].parent_id, 10);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].order_id, 4);
  EXPECT_EQ(others[0].client_id, 9);
  report(book, {6, "MNQ", "Submitted"});
  EXPECT_TRUE(query.close().empty());
}

TEST(OrderBook, AdoptionReplacesTheExitsAndTheKnownSymbols) {
  ExitFinding finding;
  finding.adopted["MNQ"] = LiveExits{10, 11, 12, "aq_MNQ_10"};
  finding.unaccounted = {"MES"};
  const std::vector<std::string> contracts{"MNQ", "MES", "ES"};
  struct Case {
    bool whole;
    bool mnq_known, mes_known, es_known;
  };
  for (const Case& c : {Case{true, true, false, true}, Case{false, false, false, false}}) {
    OrderBook book(kClientId);
    book.record_exits("ES", 1, 2);
    book.mark_known("NQ");
    book.open_adoption().close();
    book.adopt(finding, c.whole, contracts);
    const OrderBook::TakenExits mnq = book.take_exits("MNQ");
    EXPECT_EQ(mnq.exits, (std::pair<long, long>{11, 12}));
    EXPECT_EQ(mnq.orders_known, c.mnq_known);
    EXPECT_EQ(book.take_exits("MES").orders_known, c.mes_known);
    const OrderBook::TakenExits es = book.take_exits("ES");
    EXPECT_EQ(es.exits, std::nullopt) << "the map names exactly the live exits";
    EXPECT_EQ(es.orders_known, c.es_known);
    EXPECT_FALSE(book.take_exits("NQ").orders_known);
  }
}

// The end of a list names no query: a query that gave up waiting leaves its end to be skipped on
// the same connection, and a connection that closed owes nothing.
TEST(OrderBook, EachListEndEndsTheQueryThatAskedForIt) {
  OrderBook book(kClientId);
  {
    OpenOrderQuery sweep = book.open_sweep();
    EXPECT_FALSE(sweep.wait_for_end(0));
  }  // gave up: its end is still to come
  {
    OpenOrderQuery adoption = book.open_adoption();
    book.on_open_order_end();  // the sweep's
    EXPECT_FALSE(adoption.wait_for_end(0));
    book.on_open_order_end();
    EXPECT_TRUE(adoption.wait_for_end(0));
  }
  {
    OpenOrderQuery sweep = book.open_sweep();
    book.on_connection_closed();
  }  // its end died with the connection
  OpenOrderQuery adoption = book.open_adoption();
  book.on_open_order_end();
  EXPECT_TRUE(adoption.wait_for_end(0));
}

// Exits recorded and symbols swept after the adoption asked for its list are newer than the list.
TEST(OrderBook, AdoptionKeepsWhatWasRecordedSinceItsListWasAskedFor) {
  OrderBook book(kClientId);
  book.record_exits("MNQ", 1, 2);
  OpenOrderQuery query = book.open_adoption();
  book.record_exits("MES", 4, 5);
  book.mark_known("MES");
  query.close();
  book.adopt(ExitFinding{}, false, {"MNQ", "MES"});
  EXPECT_EQ(book.take_exits("MNQ").exits, std::nullopt);
  const OrderBook::TakenExits mes = book.take_exits("MES");
  EXPECT_EQ(mes.exits, (std::pair<long, long>{4, 5}));
  EXPECT_TRUE(mes.orders_known);
}

}  // namespace
}  // namespace quillon
