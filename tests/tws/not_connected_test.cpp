// A client that is not connected sends nothing and returns 504 "Not connected" for every request,
// the refusals IB's Python client reports for the same calls under the ids the bridge logs them
// with (-1, except the ticker id of reqMktData and the order id of placeOrder); nothing is queued
// for later, and nothing is reported through error().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario.h"
#include "tws/eclient.h"

namespace quillon::tws {
namespace {

using namespace testing;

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

TEST(NotConnected, EveryScenarioRequestReturns504AsTheOfficialClientReportsIt) {
  json::Value official = loadJson("official-py-not-connected.json");
  std::vector<std::string> expected;
  for (const auto& e : at(official, "errors").as_array()) {
    expected.push_back(std::to_string(at(e, "reqId").as_integer()) + " " +
                       std::to_string(at(e, "code").as_integer()) + " " +
                       at(e, "message").as_string());
  }
  App app;
  std::vector<std::string> refused;
  for (const PlayedCall& c : playScenario(loadJson("scenario.json"), app)) {
    EXPECT_FALSE(c.outcome.sent()) << c.call;
    refused.push_back(std::to_string(c.id) + " " + std::to_string(c.outcome.code) + " " +
                      c.outcome.text);
  }
  EXPECT_EQ(refused, expected);
  EXPECT_TRUE(app.seen.empty());
  EXPECT_FALSE(app.isConnected());
  EXPECT_EQ(app.serverVersion(), 0);
}

TEST(NotConnected, RunReturnsAtOnceAndDisconnectReportsNothing) {
  struct Closed : Errors {
    int closed = 0;
    void connectionClosed() override { ++closed; }
  };
  struct ClosedApp : Closed, EClient {
    ClosedApp() : EClient(this) {}
  } app;
  app.run();
  app.disconnect();
  EXPECT_EQ(app.closed, 0);
}

TEST(Records, OrderDefaultsAreIbs) {
  Order o;
  EXPECT_TRUE(o.transmit);
  EXPECT_TRUE(o.eTradeOnly);
  EXPECT_TRUE(o.firmQuoteOnly);
  EXPECT_EQ(o.lmtPrice, UNSET_DOUBLE);
  EXPECT_EQ(o.minQty, UNSET_INTEGER);
  EXPECT_EQ(o.exemptCode, -1);
  EXPECT_EQ(o.tif, "");
  TimeCondition t;
  EXPECT_EQ(t.type(), OrderConditionType::Time);
  EXPECT_EQ(t.conjunction, "a");
}

}  // namespace
}  // namespace quillon::tws
