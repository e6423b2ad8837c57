// The open-order queries on their own: one query at a time, each end of a list ending the query
// that asked for it, and the scoped query giving the turn back. No socket.
#include "orders/open_order_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillon {
namespace {

void report(OpenOrderQueries& queries, long id) {
  tws::Contract contract;
  contract.symbol = "MNQ";
  tws::Order order;
  tws::OrderState state;
  state.status = "Submitted";
  queries.on_open_order(id, contract, order, state, false);
}

std::vector<long> ids(const std::vector<ReportedOrder>& reported) {
  std::vector<long> out;
  for (const ReportedOrder& r : reported) out.push_back(r.order.order_id);
  return out;
}

// Opens a query on a thread of its own: nullopt when the turn did not come within a generous
// bound. That thread then waits on for it, holding `queries`, and the test fails instead of
// hanging.
std::optional<OpenOrderQuery> open_elsewhere(const std::shared_ptr<OpenOrderQueries>& queries) {
  auto opened = std::make_shared<std::promise<OpenOrderQuery>>();
  std::future<OpenOrderQuery> query = opened->get_future();
  std::thread([queries, opened] { opened->set_value(queries->open()); }).detach();
  if (query.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  return query.get();
}

TEST(OpenOrderQueries, ASecondQueryWaitsForTheFirstToClose) {
  OpenOrderQueries queries;
  OpenOrderQuery first = queries.open();
  std::atomic<bool> opening{false};
  std::atomic<bool> first_closed{false};
  bool first_closed_at_open = false;
  bool ended_at_open = true;
  std::vector<ReportedOrder> second_list;
  std::thread second([&] {
    opening = true;
    OpenOrderQuery query = queries.open();
    first_closed_at_open = first_closed;
    ended_at_open = query.wait_for_end(0);
    second_list = query.close();
  });
  for (int i = 0; i < 1000000 && !opening; ++i) std::this_thread::yield();
  report(queries, 1);
  queries.on_open_order_end();
  EXPECT_TRUE(first.wait_for_end(0));
  first_closed = true;
  EXPECT_EQ(ids(first.close()), (std::vector<long>{1}));
  second.join();
  EXPECT_TRUE(first_closed_at_open);
  EXPECT_FALSE(ended_at_open) << "the first list's end is not the second's";
  EXPECT_TRUE(second_list.empty()) << "the first list's orders are not the second's";
}

TEST(OpenOrderQueries, AQueryCollectsWhatIsReportedWhileItIsOpen) {
  OpenOrderQueries queries;
  report(queries, 1);
  OpenOrderQuery query = queries.open();
  report(queries, 2);
  queries.on_open_order_end();
  report(queries, 3);  // after the end, as long as the query is open
  EXPECT_EQ(ids(query.close()), (std::vector<long>{2, 3}));
  report(queries, 4);
  EXPECT_TRUE(query.close().empty());
  EXPECT_TRUE(queries.open().close().empty());
}

// What the earlier queries did, step by step: 'g' a query gave up waiting for its list, 'e' a
// query's list ended, 'c' the connection closed, 'o' the connection closed while a query waited,
// which then gave up, 'n' a query whose request our client refused (no connection) gave up, 'u' a
// list asked for outside any query whose request was refused. The next query skips the ends still
// owed on its connection: a list never asked for owes none, also to the connection after.
TEST(OpenOrderQueries, TheEndsOfListsWhoseQueriesGaveUpAreSkippedOnTheirConnection) {
  struct Case {
    const char* steps;
    int skipped;
  };
  for (const Case& c : {Case{"", 0}, Case{"e", 0}, Case{"g", 1}, Case{"gg", 2}, Case{"gc", 0},
                        Case{"ggc", 0}, Case{"o", 0}, Case{"gcg", 1}, Case{"cn", 0}, Case{"gcn", 0},
                        Case{"gn", 1}, Case{"cu", 0}, Case{"gu", 1}}) {
    SCOPED_TRACE(c.steps);
    OpenOrderQueries queries;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == 'c') {
        queries.on_connection_closed();
        continue;
      }
      if (*step == 'u') {
        queries.expect_unqueried_list();
        queries.unqueried_list_not_asked();
        continue;
      }
      OpenOrderQuery query = queries.open();
      if (*step == 'n') query.not_asked();
      if (*step == 'e') queries.on_open_order_end();
      if (*step == 'o') queries.on_connection_closed();
    }
    OpenOrderQuery query = queries.open();
    for (int i = 0; i < c.skipped; ++i) {
      queries.on_open_order_end();
      EXPECT_FALSE(query.wait_for_end(0)) << "end " << i << " was owed";
    }
    queries.on_open_order_end();
    EXPECT_TRUE(query.wait_for_end(0));
  }
}

// A request that throws leaves the query to its destructor: the turn comes back, and the end of
// the list the request may have asked for is owed.
TEST(OpenOrderQueries, AQueryClosesWhenItsRequestThrows) {
  auto queries = std::make_shared<OpenOrderQueries>();
  EXPECT_THROW(
      {
        OpenOrderQuery query = queries->open();
        throw std::runtime_error("Not connected");
      },
      std::runtime_error);
  std::optional<OpenOrderQuery> next = open_elsewhere(queries);
  ASSERT_TRUE(next) << "the turn was not given back";
  queries->on_open_order_end();
  EXPECT_FALSE(next->wait_for_end(0));
  queries->on_open_order_end();
  EXPECT_TRUE(next->wait_for_end(0));
}

}  // namespace
}  // namespace quillon
