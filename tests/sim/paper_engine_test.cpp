// The paper engine as a client sees it over loopback (the tests' raw client): the bracket's
// transmit chain, parent and OCA rules, stop and time-condition exits, positions, P&L, executions
// and commission reports, errors for bad requests, DAY expiry, open-order replies and price
// sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "gateway_sim/engine.h"
#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"
#include "sim/place_frame.h"
#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::Frame;
using test::OrderSpec;
using test::place_frame;
using test::RawClient;
using namespace std::chrono_literals;

// Message IDs and keys are compared as decimal text. Order status frames carry the order ID in
// field 1, but error frames have a version there, so error checks pass key_field 2. The size test
// covers only the key field, not fields the caller reads afterwards.
bool is(const Frame& f, const std::string& id, long key, std::size_t key_field = 1) {
  return f.size() > key_field && f[0] == id && f[key_field] == std::to_string(key);
}

// Gives each test its own simulator and a connected client with account and P&L subscriptions
// running. Some calls go over the socket and others, such as push_tick and set_clock, act on the
// simulator directly, so a test must wait for a frame proving its orders arrived before it moves
// price or time.
class PaperEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    SimOptions o;
    o.first_order_id = 1001;
    o.send_farm_notices = false;
    // 15:00 UTC is 11:00 in New York, ahead of both the bracket's 19:59 UTC exit and the 21:00 UTC
    // end of DAY orders.
    o.clock = parse_tws_time("20250715-15:00:00");
    connect(o);
  }
  // Tests call this again to start over with other options: both objects are replaced, so order
  // IDs and the seen frames begin afresh. A failed ASSERT here leaves only this function, not the
  // calling test.
  void connect(const SimOptions& o) {
    sim = std::make_unique<GatewaySim>(o);
    // Priced before any order can arrive, so that a market order has a last price to fill at.
    sim->push_tick("MNQ", 21050.25);
    client = std::make_unique<RawClient>(sim->start());
    client->connect_api();
    ASSERT_TRUE(client->wait_for_id("9"));
    client->send({"6", "2", "1", ""});
    ASSERT_TRUE(client->wait_for_id("54"));
    client->send({"92", "8002", "DU1234567", ""});
    ASSERT_TRUE(client->wait_for_id("94"));
    // wait() looks through the seen frames first, so portfolio and P&L frames from the initial
    // download could otherwise satisfy a test's later wait.
    client->clear_seen();
  }
  // A frame satisfying `pred` among those received so far, or the next one that does.
  std::optional<Frame> wait(const std::function<bool(const Frame&)>& pred) {
    // Replies to one request interleave, so an earlier wait may already have read past the wanted
    // frame. The price is that an old frame can match: predicates must be specific enough to rule
    // out earlier ones.
    for (const auto& f : client->seen()) {
      if (pred(f)) return f;
    }
    return client->wait_for(pred, 10s);
  }
  // Finds the first report of this status, which proves the order reached it at some point, not
  // that it is still there.
  std::optional<Frame> status_of(long id, const std::string& status) {
    return wait([&](const Frame& f) { return is(f, "3", id) && f[2] == status; });
  }
  // The last NetLiquidation value seen so far.
  std::string last_netliq() const {
    // Reads nothing from the socket and returns an empty string if no value has come, so callers
    // first wait for a frame that follows the account values.
    std::string v;
    for (const auto& f : client->seen()) {
      if (f[0] == "6" && f[2] == "NetLiquidation") v = f[3];
    }
    return v;
  }
  void enter_bracket() {
    for (const Frame& f : test::bracket_frames()) client->send(f);
  }

  // Members are destroyed in reverse order, so the client goes before the simulator it is
  // connected to.
  std::unique_ptr<GatewaySim> sim;
  std::unique_ptr<RawClient> client;
};

// 0.62 / 2 = 0.31 gives 21050.56. The opening commission therefore sits in the average cost, and
// the realized P&L expected below subtracts only the closing commission.
constexpr double kEntryAvg = 21050.25 + 0.31;  // commission per contract / multiplier

TEST_F(PaperEngine, HeldOrdersWaitForTheChainsTransmittingOrder) {
  client->send(place_frame({.id = 1001, .transmit = false}));
  client->send({"5", "1"});
  // The end marker closes the open-order reply, so a listing of 1001 would already be among the
  // seen frames.
  auto end = wait([](const Frame& f) { return f[0] == "53"; });
  ASSERT_TRUE(end);
  for (const auto& f : client->seen()) EXPECT_NE(f[0], "5") << "a held order was reported";
  ASSERT_EQ(sim->orders().size(), 1u);
  EXPECT_EQ(sim->orders()[0].phase, OrderPhase::Held);
  EXPECT_TRUE(sim->executions().empty());
}

TEST_F(PaperEngine, BracketEntryFillsAtTheLastPriceAndItsExitsStartWorking) {
  enter_bracket();
  auto exec = wait([](const Frame& f) { return f[0] == "11" && f[2] == "1001"; });
  ASSERT_TRUE(exec);
  EXPECT_EQ((*exec)[1], "-1");
  EXPECT_EQ((*exec)[18], "BOT");
  EXPECT_EQ((*exec)[19], "1");
  EXPECT_EQ((*exec)[20], "21050.25");
  // The commission report has no order ID to match on here; the execution ID ties it to its fill.
  const std::string exec_id = (*exec)[14];
  ASSERT_TRUE(status_of(1001, "Filled"));
  auto report = wait([&](const Frame& f) { return f[0] == "59" && f[2] == exec_id; });
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)[3], "0.62");
  EXPECT_EQ((*report)[5], "1.7976931348623157E308");  // opening fill: not available
  auto portfolio = wait([](const Frame& f) { return f[0] == "7" && f[3] == "MNQ"; });
  ASSERT_TRUE(portfolio);
  EXPECT_EQ((*portfolio)[13], "1");
  // The frame holds the average price times the multiplier: 21050.56 x 2 = 42101.12. to_string
  // prints six decimals, so the first eight characters are kept.
  EXPECT_EQ((*portfolio)[16], std::to_string(kEntryAvg * 2).substr(0, 8));  // 42101.12
  ASSERT_TRUE(wait([](const Frame& f) { return f[0] == "8"; }));            // accountUpdateTime
  // 1100000 - 0.62 = 1099999.38.
  EXPECT_EQ(last_netliq(), "1099999.38");  // the opening commission
  auto stop = status_of(1002, "Submitted");
  ASSERT_TRUE(stop);
  EXPECT_EQ((*stop)[7], "1001");  // parentId
  // The stop is already Submitted, while this exit stays PreSubmitted until its time condition is
  // met.
  ASSERT_TRUE(status_of(1003, "PreSubmitted"));
  EXPECT_EQ(sim->positions().at("MNQ").quantity, 1);
}

TEST_F(PaperEngine, StopTriggersOnACrossAndItsOcaSiblingIsCancelled) {
  enter_bracket();
  // 1003 is the last frame of the bracket and the one that transmits it, so its status shows that
  // all three orders have arrived before prices are pushed.
  ASSERT_TRUE(status_of(1003, "PreSubmitted"));
  // One tick above the 20576.25 stop. The next price jumps past it, and the fill is expected at
  // that price, 20570.0, not at the stop price.
  sim->push_tick("MNQ", 20576.5);  // above the stop: nothing
  sim->push_tick("MNQ", 20570.0);  // through it
  auto exec = wait([](const Frame& f) { return f[0] == "11" && f[2] == "1002"; });
  ASSERT_TRUE(exec);
  EXPECT_EQ((*exec)[18], "SLD");
  EXPECT_EQ((*exec)[20], "20570.0");
  // (20570.0 - 21050.56) x 2 - 0.62 = -961.74.
  const double realized = (20570.0 - kEntryAvg) * 2 - 0.62;
  auto report = wait([&](const Frame& f) { return f[0] == "59" && f[2] == (*exec)[14]; });
  ASSERT_TRUE(report);
  EXPECT_DOUBLE_EQ(std::stod((*report)[5]), realized);
  ASSERT_TRUE(status_of(1002, "Filled"));
  ASSERT_TRUE(status_of(1003, "Cancelled"));
  // A cancellation is reported twice: as an order status and as error 202 carrying the order ID.
  ASSERT_TRUE(wait([](const Frame& f) { return is(f, "4", 1003, 2) && f[3] == "202"; }));
  auto flat = wait([](const Frame& f) { return f[0] == "7" && f[13] == "0"; });
  ASSERT_TRUE(flat);
  EXPECT_DOUBLE_EQ(std::stod((*flat)[18]), realized);
  // Field 4 is realized P&L and field 3 unrealized; reports from before the exit still show 0.0
  // realized and are skipped.
  auto pnl = wait([](const Frame& f) { return f[0] == "94" && f[4] != "0.0"; });
  ASSERT_TRUE(pnl);
  EXPECT_DOUBLE_EQ(std::stod((*pnl)[4]), realized);
  EXPECT_EQ((*pnl)[3], "0.0");  // nothing open
  EXPECT_DOUBLE_EQ(sim->net_liquidation(), 1100000.0 + realized);
  EXPECT_EQ(sim->executions().size(), 2u);
}

TEST_F(PaperEngine, TimeConditionReleasesTheEndOfDayExitAndTheStopIsCancelled) {
  enter_bracket();
  ASSERT_TRUE(status_of(1003, "PreSubmitted"));
  sim->push_tick("MNQ", 21060.0);
  sim->set_clock(*parse_tws_time("20250715-19:58:59"));
  // The one execution is the entry.
  EXPECT_EQ(sim->executions().size(), 1u);  // a second early: still waiting
  // The condition holds at exactly its stated time, and moving the clock is enough to release the
  // order: no new tick is pushed, so it fills at the last price, 21060.0.
  sim->set_clock(*parse_tws_time("20250715-19:59:00"));
  auto exec = wait([](const Frame& f) { return f[0] == "11" && f[2] == "1003"; });
  ASSERT_TRUE(exec);
  EXPECT_EQ((*exec)[20], "21060.0");
  // Execution times come from the simulated clock, not the machine's.
  EXPECT_EQ((*exec)[15], "20250715 19:59:00 UTC");
  ASSERT_TRUE(status_of(1002, "Cancelled"));
  EXPECT_DOUBLE_EQ(sim->positions().at("MNQ").realized, (21060.0 - kEntryAvg) * 2 - 0.62);
}

TEST_F(PaperEngine, ReversalAndCloseBookRealizedPnlOnTheClosingQuantityOnly) {
  client->send(place_frame({.id = 1001}));
  ASSERT_TRUE(status_of(1001, "Filled"));
  sim->push_tick("MNQ", 21100.0);
  client->send(place_frame({.id = 1002, .action = "SELL", .qty = "2"}));  // long 1 -> short 1
  // The opening fill's report carries the largest double as its unset P&L, so this skips to the
  // reversal's report.
  auto rev = wait([](const Frame& f) { return f[0] == "59" && f[5] != "1.7976931348623157E308"; });
  ASSERT_TRUE(rev);
  EXPECT_EQ((*rev)[3], "1.24");
  // Commission is 1.24 for two contracts, but only the one that closes the long counts here:
  // (21100 - 21050.56) x 2 - 0.62 = 98.26. The other 0.62 goes into the short's average cost.
  EXPECT_DOUBLE_EQ(std::stod((*rev)[5]), (21100.0 - kEntryAvg) * 2 - 0.62);
  auto short_pos = wait([](const Frame& f) { return f[0] == "7" && f[13] == "-1"; });
  ASSERT_TRUE(short_pos);
  EXPECT_EQ((*short_pos)[16], "42199.38");  // (21100 - 0.31) x 2: the short's average cost
  sim->push_tick("MNQ", 21090.0);
  client->send(place_frame({.id = 1003, .action = "BUY"}));  // short 1 -> flat
  auto flat = wait([](const Frame& f) { return f[0] == "7" && f[13] == "0"; });
  ASSERT_TRUE(flat);
  // 98.26 from the long plus (21099.69 - 21090) x 2 - 0.62 = 18.76 from the short, 117.02 in all.
  const double expected =
      ((21100.0 - kEntryAvg) * 2 - 0.62) + ((21100.0 - 0.31 - 21090.0) * 2 - 0.62);
  EXPECT_DOUBLE_EQ(std::stod((*flat)[18]), expected);
  EXPECT_DOUBLE_EQ(sim->positions().at("MNQ").realized, expected);
}

TEST_F(PaperEngine, OpenPositionsAreMarkedToTheLastPriceWhenAsked) {
  client->send(place_frame({.id = 1001}));
  ASSERT_TRUE(status_of(1001, "Filled"));
  sim->push_tick("MNQ", 21060.0);  // marking is off by default: no portfolio update
  // Absence is checked with the client's own wait and a short limit; the fixture's wait() would
  // hold the test for ten seconds.
  EXPECT_FALSE(
      client->wait_for([](const Frame& f) { return f[0] == "7" && f[14] == "21060.0"; }, 200ms));

  SimOptions o;
  o.first_order_id = 1001;
  o.send_farm_notices = false;
  o.mark_interval = 1ms;
  connect(o);
  client->send(place_frame({.id = 1001}));
  ASSERT_TRUE(status_of(1001, "Filled"));
  sim->push_tick("MNQ", 21060.0);
  auto marked = wait([](const Frame& f) { return f[0] == "7" && f[14] == "21060.0"; });
  ASSERT_TRUE(marked);
  EXPECT_DOUBLE_EQ(std::stod((*marked)[17]), (21060.0 - kEntryAvg) * 2);
  // At the entry price the position shows -0.62 from its commission, so a positive value can only
  // come from the new mark: (21060 - 21050.56) x 2 = 18.88.
  auto pnl = wait([](const Frame& f) { return f[0] == "94" && std::stod(f[3]) > 0; });
  ASSERT_TRUE(pnl);
  EXPECT_DOUBLE_EQ(std::stod((*pnl)[3]), (21060.0 - kEntryAvg) * 2);
}

TEST_F(PaperEngine, ChildrenWorkOnlyOnceTheirParentHasFilled) {
  // The limit lies below the last price of 21050.25, so the parent rests unfilled and its child
  // has to wait.
  client->send(place_frame({.id = 1001, .type = "LMT", .lmt = "21000", .transmit = false}));
  client->send(place_frame(
      {.id = 1002, .action = "SELL", .type = "STP", .aux = "20500", .tif = "GTC", .parent = 1001}));
  ASSERT_TRUE(status_of(1001, "Submitted"));
  ASSERT_TRUE(status_of(1002, "PreSubmitted"));
  client->send({"5", "1"});
  ASSERT_TRUE(wait([](const Frame& f) { return f[0] == "53"; }));
  int listed = 0;
  for (const auto& f : client->seen()) listed += f[0] == "5" ? 1 : 0;
  // A lower bound, because the loop counts every open-order frame seen since the connection was
  // set up, not just this reply's.
  EXPECT_GE(listed, 2);
  sim->push_tick("MNQ", 20999.75);
  ASSERT_TRUE(status_of(1001, "Filled"));
  ASSERT_TRUE(status_of(1002, "Submitted"));
  // The buy fills at the tick that crossed its limit, a quarter point better than 21000.
  EXPECT_EQ(sim->executions().back().price, 20999.75);
}

TEST_F(PaperEngine, ErrorsForBadRequestsAndUnknownOrders) {
  struct Case {
    OrderSpec spec;
    std::string code;
  };
  // In order: unknown symbol, unsupported order type, zero quantity, stop without a trigger price,
  // and a parent that does not exist. Each case has its own order ID, so an earlier error cannot
  // match a later wait.
  for (const Case& k :
       {Case{{.id = 1001, .symbol = "XYZ"}, "200"}, Case{{.id = 1002, .type = "TRAIL"}, "387"},
        Case{{.id = 1003, .qty = "0"}, "434"}, Case{{.id = 1004, .type = "STP"}, "321"},
        Case{{.id = 1005, .parent = 77}, "135"}}) {
    client->send(place_frame(k.spec));
    auto err = wait([&](const Frame& f) { return is(f, "4", k.spec.id, 2); });
    ASSERT_TRUE(err) << k.code;
    EXPECT_EQ((*err)[3], k.code);
  }
  client->send({"4", "4242", "", "", "2147483647"});
  auto unknown = wait([](const Frame& f) { return is(f, "4", 4242, 2); });
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)[3], "10147");
  client->send(place_frame({.id = 1006}));
  ASSERT_TRUE(status_of(1006, "Filled"));
  client->send({"4", "1006", "", "", "2147483647"});
  auto done = wait([](const Frame& f) { return is(f, "4", 1006, 2); });
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)[3], "10148");
  client->send(place_frame({.id = 1006}));
  // The code must be part of the match: the 10148 error for the same order is already among the
  // seen frames.
  auto dup = wait([](const Frame& f) { return is(f, "4", 1006, 2) && f[3] == "103"; });
  EXPECT_TRUE(dup);
  EXPECT_EQ(sim->executions().size(), 1u);
}

TEST_F(PaperEngine, DayOrdersEndAtFivePmNewYorkGtcOrdersStay) {
  client->send(place_frame({.id = 1001, .type = "LMT", .lmt = "20000"}));
  client->send(place_frame({.id = 1002, .type = "LMT", .lmt = "20000", .tif = "GTC"}));
  // Both orders travel on one connection, so once the second is working the first has been handled
  // too.
  ASSERT_TRUE(status_of(1002, "Submitted"));
  // New York is four hours behind UTC in July, so the next step, 21:00 UTC, is exactly 17:00
  // there.
  sim->set_clock(*parse_tws_time("20250715-20:59:59"));  // 16:59:59 EDT
  sim->set_clock(*parse_tws_time("20250715-21:00:00"));
  ASSERT_TRUE(status_of(1001, "Cancelled"));
  const auto orders = sim->orders();
  EXPECT_EQ(orders[0].phase, OrderPhase::Cancelled);
  EXPECT_EQ(orders[1].phase, OrderPhase::Working);
}

TEST_F(PaperEngine, CancellingAParentCancelsItsPendingChildren) {
  client->send(place_frame({.id = 1001, .type = "LMT", .lmt = "20000", .transmit = false}));
  client->send(
      place_frame({.id = 1002, .action = "SELL", .type = "STP", .aux = "19000", .parent = 1001}));
  ASSERT_TRUE(status_of(1002, "PreSubmitted"));
  // Only the parent is named; the child's cancellation has to come from the engine.
  client->send({"4", "1001", "", "", "2147483647"});
  ASSERT_TRUE(status_of(1001, "Cancelled"));
  ASSERT_TRUE(status_of(1002, "Cancelled"));
}

TEST_F(PaperEngine, OpenOrdersAnsweredLateOrNever) {
  client->send(place_frame({.id = 1001, .type = "LMT", .lmt = "20000"}));
  ASSERT_TRUE(status_of(1001, "Submitted"));
  sim->set_open_orders_reply(OpenOrdersReply::Never);
  client->send({"5", "1"});
  EXPECT_FALSE(client->wait_for([](const Frame& f) { return f[0] == "53"; }, 500ms));
  sim->set_open_orders_reply(OpenOrdersReply::Late, 300ms);
  // Taken before the request is sent, so the measured time covers the whole delay.
  const auto asked = std::chrono::steady_clock::now();
  client->send({"5", "1"});
  // Uses the client's wait, not the fixture's, which could return an open-order frame received
  // before this request.
  auto order = client->wait_for([](const Frame& f) { return f[0] == "5"; }, 10s);
  ASSERT_TRUE(order);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
  EXPECT_EQ((*order)[1], "1001");
  EXPECT_TRUE(client->wait_for([](const Frame& f) { return f[0] == "53"; }, 10s));
}

// The simulated account has no live CME data by default, as a paper account: asked for delayed
// data (type 3), it says so with marketDataType 3 and sends the delayed bid/ask/last types.
TEST_F(PaperEngine, MarketDataRepliesThenPushedTicks) {
  client->send({"59", "1", "3"});
  client->send({"1",   "11", "100", "", "MNQ", "FUT", "202606", "",  "",  "2",
                "CME", "",   "USD", "", "",    "0",   "",       "0", "0", ""});
  // next() takes frames strictly in turn, so these checks fix the order of the replies as well as
  // their content.
  EXPECT_EQ(client->next(), (Frame{"81", "100", "0.25", "9c0001", "3"}));
  EXPECT_EQ(client->next(), (Frame{"58", "1", "100", "3"}));
  // Bid and ask are one 0.25 tick either side of the last price, 21050.25.
  EXPECT_EQ(client->next(), (Frame{"1", "6", "100", "66", "21050.0", "1", "0"}));
  EXPECT_EQ(client->next(), (Frame{"1", "6", "100", "67", "21050.5", "1", "0"}));
  EXPECT_EQ(client->next(), (Frame{"1", "6", "100", "68", "21050.25", "1", "0"}));
  EXPECT_EQ(client->next(), (Frame{"2", "6", "100", "71", "1"}));
  EXPECT_EQ(client->next().value().at(3), "74");
  // The long argument addresses the subscription by its request ID instead of by symbol.
  sim->push_tick(100L, 21051.0);
  EXPECT_TRUE(
      wait([](const Frame& f) { return f[0] == "1" && f[3] == "68" && f[4] == "21051.0"; }));
  client->send({"1",   "11", "101", "", "ZZZ", "FUT", "202606", "",  "",  "2",
                "CME", "",   "USD", "", "",    "0",   "",       "0", "0", ""});
  auto err = wait([](const Frame& f) { return is(f, "4", 101, 2); });
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)[3], "200");
}

// With a live subscription, a type 3 request gets live data (marketDataType 1, last price 4); a
// client that never asks for a type gets the live types either way.
TEST_F(PaperEngine, AnAccountWithLiveDataGetsLiveTickTypes) {
  const Frame mkt{"1",   "11", "100", "", "MNQ", "FUT", "202606", "",  "",  "2",
                  "CME", "",   "USD", "", "",    "0",   "",       "0", "0", ""};
  client->send(mkt);
  EXPECT_TRUE(wait([](const Frame& f) { return f[0] == "1" && f[3] == "4"; }));
  SimOptions o;
  o.send_farm_notices = false;
  o.live_data = true;
  // The new client starts with no seen frames, so the live tick received above cannot satisfy the
  // waits below.
  connect(o);
  client->send({"59", "1", "3"});
  client->send(mkt);
  EXPECT_TRUE(wait([](const Frame& f) { return f[0] == "58" && f[3] == "1"; }));
  EXPECT_TRUE(wait([](const Frame& f) { return f[0] == "1" && f[3] == "4"; }));
  EXPECT_TRUE(wait([](const Frame& f) { return f[0] == "2" && f[3] == "5"; }));
}

TEST_F(PaperEngine, StormSendsTheFramesThenTheMarker) {
  sim->start_storm({.req_id = 100, .frames = 5000, .marker_text = "storm done"});
  long ticks = 0;
  auto marker = client->wait_for(
      [&](const Frame& f) {
        // Counting happens inside the predicate because it is run on the frames as they are read;
        // the total then shows that none was lost ahead of the marker.
        ticks += f[0] == "1" ? 1 : 0;
        return f[0] == "4" && f[4] == "storm done";
      },
      30s);
  ASSERT_TRUE(marker);
  EXPECT_EQ(ticks, 5000);
  EXPECT_TRUE(sim->storm_done());
}

// Collects the first n last prices from a fresh simulator. It may return fewer if ten seconds pass
// without one, so callers must check the size.
std::vector<std::string> first_prices(const SimOptions& o, std::size_t n) {
  GatewaySim sim(o);
  RawClient c(sim.start());
  c.connect_api();
  c.send({"1",   "11", "100", "", "MNQ", "FUT", "202606", "",  "",  "2",
          "CME", "",   "USD", "", "",    "0",   "",       "0", "0", ""});
  std::vector<std::string> prices;
  while (prices.size() < n) {
    auto f = c.wait_for([](const Frame& x) { return x[0] == "1" && x[3] == "4"; }, 10s);
    if (!f) break;
    prices.push_back((*f)[4]);
  }
  return prices;
}

TEST(PriceSources, SeededWalkRepeatsAndStaysOnTheTickGrid) {
  SimOptions o;
  o.tick_source = TickSource::RandomWalk;
  o.tick_interval = 5ms;
  o.seed = 42;
  const auto a = first_prices(o, 5);
  // Without this, two runs that both delivered nothing would compare equal.
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a, first_prices(o, 5));
  // 0.25 is exact in binary, so the remainder can be compared with zero without a tolerance.
  for (const auto& p : a) EXPECT_EQ(std::fmod(std::stod(p), 0.25), 0.0) << p;
}

TEST(PriceSources, ReplayFilePlaysItsPricesInOrder) {
  const std::string path = ::testing::TempDir() + "sim_replay.txt";
  // The MNQ subscriber should get the line naming MNQ and the bare price, but neither the comment
  // nor the ES line. The temporary stream closes at the end of this statement, so the file is
  // complete before the simulator opens it.
  std::ofstream(path) << "# a short path\nMNQ 21000.25\nES 5800\n21001.5\n";
  SimOptions o;
  o.tick_source = TickSource::Replay;
  o.tick_interval = 5ms;
  o.replay_file = path;
  EXPECT_EQ(first_prices(o, 2), (std::vector<std::string>{"21000.25", "21001.5"}));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace quillon::sim

namespace quillon::sim {
namespace {

// A by-hand session keeps its journal across simulator runs: an execution ID the journal already
// holds would be dropped as a repeat. Each engine's IDs are its own, in IB's shape.
TEST(PaperEngineExecIds, UniqueToEachEngineInTheGatewaysShape) {
  const std::regex shape(R"([0-9a-f]{8}\.[0-9a-f]{8}\.01\.01)");
  // Lives outside the loop so that IDs are compared across engines as well as within one.
  std::set<std::string> seen;
  for (int run = 0; run < 3; ++run) {
    Engine engine{EngineConfig{}};
    for (int i = 0; i < 3; ++i) {
      const std::string id = engine.new_exec_id();
      EXPECT_TRUE(std::regex_match(id, shape)) << id;
      EXPECT_TRUE(seen.insert(id).second) << id << " came twice";
    }
  }
}

}  // namespace
}  // namespace quillon::sim
