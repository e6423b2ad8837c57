// A client that is not connected sends nothing and reports 504 for every request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tws/eclient.h"

namespace quillon::tws {
namespace {

struct Errors : EWrapper {
  std::vector<std::string> seen;
  void error(long reqId, int code, const std::string& text, const std::string&) override {
    seen.push_back(std::to_string(reqId) + " " + std::to_string(code) + " " + text);
  }
};

// The bridge's app derives from both, in this order.
struct App : Errors, EClient {
  App() : EClient(this) {}
};

TEST(NotConnected, EveryRequestReports504AndSendsNothing) {
  App app;
  Contract c;
  Order o;
  app.reqAccountUpdates(true, "");
  app.reqPnL(1, "DU1", "");
  app.cancelPnL(1);
  app.reqMarketDataType(3);
  app.reqMktData(2, c, "", false, false, {});
  app.reqExecutions(3, ExecutionFilter{});
  app.reqOpenOrders();
  app.cancelOrder(4);
  app.placeOrder(5, c, o);
  ASSERT_EQ(app.seen.size(), 9u);
  for (const auto& s : app.seen) EXPECT_EQ(s, "-1 504 Not connected");
  EXPECT_FALSE(app.isConnected());
}

TEST(Records, OrderDefaultsAreIbs) {
  Order o;
  EXPECT_TRUE(o.transmit);
  EXPECT_TRUE(o.eTradeOnly);
  EXPECT_TRUE(o.firmQuoteOnly);
  EXPECT_EQ(o.lmtPrice, UNSET_DOUBLE);
  EXPECT_EQ(o.minQty, UNSET_INTEGER);
  EXPECT_EQ(o.exemptCode, -1);
  TimeCondition t;
  EXPECT_EQ(t.type(), OrderConditionType::Time);
  EXPECT_EQ(t.conjunction, "a");
}

}  // namespace
}  // namespace quillon::tws
