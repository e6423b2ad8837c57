// The simulator's faults of reports that repeat, reorder or come late, of connections refused or
// never answered and of orders the gateway never read, as a client sees them over loopback (the
// tests' raw client): each knob does what its comment says and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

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

const Frame kExecutions{"7", "3", "7001", "0", "", "", "", "", "", ""};
const Frame kAccountUpdates{"6", "2", "1", ""};
const Frame kMnqMarketData{"1",   "11", "100", "", "MNQ", "FUT", "202606", "",  "",  "2",
                           "CME", "",   "USD", "", "",    "0",   "",       "0", "0", ""};

SimOptions base(SimOptions o = {}) {
  o.first_order_id = 1001;
  o.send_farm_notices = false;
  o.clock = parse_tws_time("20250715-15:00:00");
  return o;
}

std::size_t count(const std::vector<Frame>& frames, const std::function<bool(const Frame&)>& f) {
  return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), f));
}

bool has_id(const Frame& f, const char* id) {
  return !f.empty() && f[0] == id;
}

// A simulator with a price and a client that has connected and seen nextValidId.
struct Rig {
  explicit Rig(SimOptions o) : sim(base(std::move(o))) {
    sim.push_tick("MNQ", 21050.25);
    client = std::make_unique<RawClient>(sim.start());
    client->connect_api();
    EXPECT_TRUE(client->wait_for_id("9"));
  }
  // Reads until the frame `until` matches, then every frame read since the last call.
  std::vector<Frame> frames_until(const std::function<bool(const Frame&)>& until) {
    EXPECT_TRUE(client->wait_for(until, 10s));
    std::vector<Frame> seen = client->seen();
    client->clear_seen();
    return seen;
  }
  GatewaySim sim;
  std::unique_ptr<RawClient> client;
};

TEST(SeamFaults, ExecutionsAndCommissionReportsRepeatWithTheSameExecId) {
  const struct {
    const char* name;
    bool live, listed, commissions;
    std::size_t live_execs, live_reports, listed_execs, listed_reports;
  } cases[] = {
      {"none", false, false, false, 1, 1, 1, 1},
      {"live executions", true, false, false, 2, 2, 1, 1},
      {"listed executions", false, true, false, 1, 1, 2, 2},
      {"commission reports", false, false, true, 1, 2, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions o;
    o.repeat_live_executions = c.live;
    o.repeat_listed_executions = c.listed;
    o.repeat_commission_reports = c.commissions;
    Rig rig(o);
    rig.client->send(place_frame({.id = 1001}));
    // The order's Filled status comes after its execDetails, the commission reports after it.
    rig.client->send({"49", "1"});
    auto live = rig.frames_until([](const Frame& f) { return has_id(f, "49"); });
    const auto execs = [](const std::vector<Frame>& frames) {
      return count(frames, [](const Frame& f) { return has_id(f, "11"); });
    };
    const auto reports = [](const std::vector<Frame>& frames) {
      return count(frames, [](const Frame& f) { return has_id(f, "59"); });
    };
    EXPECT_EQ(execs(live), c.live_execs);
    EXPECT_EQ(reports(live), c.live_reports);
    rig.client->send(kExecutions);
    auto listed = rig.frames_until([](const Frame& f) { return has_id(f, "55"); });
    EXPECT_EQ(execs(listed), c.listed_execs);
    EXPECT_EQ(reports(listed), c.listed_reports);
    std::set<std::string> ids;
    for (const auto& f : live) {
      if (has_id(f, "11")) ids.insert(f.at(14));
    }
    for (const auto& f : listed) {
      if (has_id(f, "11")) ids.insert(f.at(14));
    }
    EXPECT_EQ(ids.size(), 1u);  // one execution, however often it was told
  }
}

TEST(SeamFaults, RepeatingExecutionsCanBeTurnedOnAndOffBetweenFills) {
  SimOptions o;
  o.repeat_live_executions = true;
  Rig rig(o);
  const auto execs_of = [&](long id) {
    rig.client->send(place_frame({.id = id}));
    rig.client->send({"49", "1"});
    const auto frames = rig.frames_until([](const Frame& f) { return has_id(f, "49"); });
    return count(frames, [](const Frame& f) { return has_id(f, "11"); });
  };
  EXPECT_EQ(execs_of(1001), 2u);
  rig.sim.repeat_executions(false, false);
  EXPECT_EQ(execs_of(1002), 1u);
}

TEST(SeamFaults, AnOcaSiblingsCancelCanComeBeforeTheFillThatCausedIt) {
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first ? "cancel first" : "as usual");
    SimOptions o;
    o.oca_cancel_before_fill = first;
    Rig rig(o);
    for (const Frame& f : test::bracket_frames()) rig.client->send(f);
    rig.frames_until([](const Frame& f) { return has_id(f, "3") && f[1] == "1003"; });
    rig.sim.push_tick("MNQ", 20570.0);  // through the stop
    rig.client->send({"49", "1"});      // answered after everything the tick caused
    auto frames = rig.frames_until([](const Frame& f) { return has_id(f, "49"); });
    const auto at = [&](const char* id, const char* status) {
      return std::find_if(
                 frames.begin(), frames.end(),
                 [&](const Frame& f) { return has_id(f, "3") && f[1] == id && f[2] == status; }) -
             frames.begin();
    };
    ASSERT_LT(at("1002", "Filled"), static_cast<long>(frames.size()));
    ASSERT_LT(at("1003", "Cancelled"), static_cast<long>(frames.size()));
    EXPECT_EQ(at("1003", "Cancelled") < at("1002", "Filled"), first);
  }
}

TEST(SeamFaults, TheAccountDownloadsPositionsComeLaterThanItsValues) {
  SimOptions o;
  o.download_portfolio_delay = 500ms;
  Rig rig(o);
  rig.sim.add_position("MNQ", 1, 21000.0);
  const auto asked = std::chrono::steady_clock::now();
  rig.client->send(kAccountUpdates);
  auto frames = rig.frames_until([](const Frame& f) { return has_id(f, "54"); });
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 500ms);
  const auto first = [&](const char* id) {
    return std::find_if(frames.begin(), frames.end(),
                        [&](const Frame& f) { return has_id(f, id); }) -
           frames.begin();
  };
  EXPECT_LT(first("6"), first("7"));  // every value first, then the position and the end
  EXPECT_LT(first("7"), first("54"));
  EXPECT_EQ(count(frames, [](const Frame& f) { return has_id(f, "7"); }), 1u);
}

TEST(SeamFaults, StartApiRefusedWithTheClientIdInUse) {
  SimOptions o;
  o.refuse_start_api = StartRefusal{};
  GatewaySim sim(base(o));
  RawClient client(sim.start());
  client.connect_api(7);
  auto error = client.wait_for_id("4");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)[2], "-1");
  EXPECT_EQ((*error)[3], "326");
  EXPECT_TRUE(client.wait_closed());
  for (const auto& f : client.seen()) EXPECT_NE(f[0], "9") << "an order ID after the refusal";
}

TEST(SeamFaults, AHelloThatIsNeverAnswered) {
  SimOptions o;
  o.answer_handshake = false;
  GatewaySim sim(base(o));
  RawClient client(sim.start());
  client.hello();
  EXPECT_FALSE(client.next(300ms));  // no version, and the connection stays open
  EXPECT_TRUE(sim.connected());
}

// As IB: a login with several accounts takes only an order that names one of them; a login with
// one takes an order that names none.
TEST(SeamFaults, AnOrderMustNameAnAccountTheLoginManages) {
  struct Case {
    std::string accounts;
    std::string account;
    bool taken;
  };
  for (const Case& k : {Case{"DU111,DU222", "", false}, Case{"DU111,DU222", "DU999", false},
                        Case{"DU111, DU222", "DU222", true}, Case{"DU111", "", true},
                        Case{"DU111", "DU222", false}}) {
    SCOPED_TRACE(k.accounts + " / " + k.account);
    SimOptions o;
    o.accounts = k.accounts;
    Rig rig(o);
    rig.client->send(place_frame({.id = 1001, .account = k.account}));
    const auto frames = rig.frames_until([](const Frame& f) {
      return (has_id(f, "4") && f.size() > 2 && f[2] == "1001") ||
             (has_id(f, "3") && f.size() > 1 && f[1] == "1001");
    });
    const Frame& answer = frames.back();
    if (k.taken) {
      EXPECT_EQ(answer[0], "3");
    } else {
      ASSERT_EQ(answer.size(), 6u);
      EXPECT_EQ(answer[3], "436");
      EXPECT_EQ(answer[4],
                "You must specify an allocation (either a single account, group, or profile).");
    }
  }
}

TEST(SeamFaults, MarketDataRefusedForASymbol) {
  SimOptions o;
  o.refuse_market_data = {"MNQ"};
  Rig rig(o);
  rig.client->send(kMnqMarketData);
  auto error = rig.client->wait_for_id("4");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)[2], "100");
  EXPECT_EQ((*error)[3], "200");
}

// The entry works without filling until released; released while no client is connected, it
// fills all the same, and the next client learns of it only from the executions it asks for.
TEST(SeamFaults, AnEntryHeldThenFilledWhileNobodyIsConnected) {
  SimOptions o;
  o.hold_market_fills = true;
  Rig rig(o);
  for (const Frame& f : test::bracket_frames()) rig.client->send(f);
  rig.frames_until([](const Frame& f) { return has_id(f, "3") && f[1] == "1001"; });
  EXPECT_TRUE(rig.sim.executions().empty());
  rig.client->close();
  ASSERT_TRUE(rig.sim.wait_for_disconnect());
  rig.sim.hold_market_fills(false);
  ASSERT_EQ(rig.sim.executions().size(), 1u);

  RawClient next(rig.sim.port());
  next.connect_api(7);
  next.send({"5", "1"});
  ASSERT_TRUE(next.wait_for_id("53"));
  next.send(kExecutions);
  ASSERT_TRUE(next.wait_for_id("55"));
  EXPECT_EQ(count(next.seen(), [](const Frame& f) { return has_id(f, "11") && f[2] == "1001"; }),
            1u);
  EXPECT_EQ(count(next.seen(), [](const Frame& f) { return has_id(f, "3") && f[1] == "1001"; }),
            0u);
}

TEST(SeamFaults, OrdersWrittenJustBeforeTheDropAreNeverRead) {
  Rig rig({});
  rig.sim.drop_orders_then_close(2, 2);  // the bracket's stop and end-of-day exit
  for (const Frame& f : test::bracket_frames()) rig.client->send(f);
  EXPECT_TRUE(rig.client->wait_closed());
  ASSERT_TRUE(rig.sim.wait_for_disconnect());
  // The entry was read but never transmitted: it went with the connection.
  EXPECT_TRUE(rig.sim.orders().empty());
  EXPECT_EQ(rig.sim.requests("placeOrder").size(), 1u);

  RawClient next(rig.sim.port());
  next.connect_api(7);
  auto id = next.wait_for_id("9");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[2], "1002");  // below the IDs the client wrote last
}

// As at IB, a refused order spends its ID: the next connection's nextValidId is past it, and an
// order that names it again is a duplicate (103), not a new order mixing with the refused one.
TEST(SeamFaults, ARefusedOrderSpendsItsIdAndItsReuseIsADuplicate) {
  Rig rig({});
  rig.sim.reject_order(1, 201, "Order rejected - reason:test");
  rig.client->send(place_frame({.id = 1001}));
  rig.frames_until([](const Frame& f) { return has_id(f, "3") && f[2] == "Inactive"; });
  rig.client->close();
  ASSERT_TRUE(rig.sim.wait_for_disconnect());

  RawClient next(rig.sim.port());
  next.connect_api(7);
  auto id = next.wait_for_id("9");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[2], "1002");
  next.send(place_frame({.id = 1001}));
  auto refused = next.wait_for([](const Frame& f) { return has_id(f, "4") && f[2] == "1001"; });
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[3], "103");
  EXPECT_TRUE(rig.sim.orders().empty());
}

// Orders sent with transmit off wait in the gateway for the one that transmits their chain; they
// belong to the connection that sent them and go with it, as at IB. Their IDs stay spent.
TEST(SeamFaults, UntransmittedOrdersGoWithTheirConnection) {
  Rig rig({});
  rig.client->send(place_frame({.id = 1001, .transmit = false}));
  rig.client->send(place_frame({.id = 1002,
                                .action = "SELL",
                                .type = "STP",
                                .aux = "20900",
                                .parent = 1001,
                                .transmit = false}));
  ASSERT_TRUE(rig.sim.wait_for_requests("placeOrder", 2));
  EXPECT_EQ(rig.sim.orders().size(), 2u);
  rig.client->close();
  ASSERT_TRUE(rig.sim.wait_for_disconnect());
  EXPECT_TRUE(rig.sim.orders().empty());

  RawClient next(rig.sim.port());
  next.connect_api(7);
  auto id = next.wait_for_id("9");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[2], "1003");
}

// Split fills: an order of two contracts fills in two executions, each with its commission
// report; the first leaves the order working with one filled. A late commission report comes
// after the fill's other reports, and a repeated one twice.
TEST(SeamFaults, FillsInPartsAndCommissionReportsLateOrTwice) {
  Rig rig({});
  rig.sim.split_fills(true);
  rig.sim.set_commission_reports_delay(300ms);
  rig.sim.repeat_commission_reports(true);
  rig.client->send(place_frame({.id = 1001, .qty = "2"}));
  const auto seen = rig.frames_until([](const Frame& f) { return has_id(f, "59"); });
  const auto execs = rig.sim.executions();
  ASSERT_EQ(execs.size(), 2u);
  EXPECT_EQ(execs[0].shares, 1);
  EXPECT_EQ(execs[0].cum_qty, 1);
  EXPECT_EQ(execs[1].cum_qty, 2);
  EXPECT_NE(execs[0].exec_id, execs[1].exec_id);
  // Both executions and both statuses came before the first (late) commission report.
  EXPECT_EQ(count(seen, [](const Frame& f) { return has_id(f, "11"); }), 2u);
  EXPECT_EQ(
      count(seen,
            [](const Frame& f) { return has_id(f, "3") && f[2] == "Submitted" && f[3] == "1"; }),
      1u);
  EXPECT_EQ(count(seen, [](const Frame& f) { return has_id(f, "3") && f[2] == "Filled"; }), 1u);
  ASSERT_TRUE(rig.client->wait_for([&, n = 0](const Frame& f) mutable {
    n += has_id(f, "59") ? 1 : 0;
    return n == 3;  // the first one was read above: four in all
  }));
  EXPECT_EQ(rig.sim.orders().at(0).phase, OrderPhase::Filled);
}

TEST(SeamFaults, AnotherClientsWorkingOrderIsListedOnlyToReqAllOpenOrders) {
  Rig rig({});
  SimOrder stop;
  stop.order_id = 5;
  stop.client_id = 3;
  stop.contract.symbol = "MNQ";
  stop.contract.expiry = "202606";
  stop.action = "SELL";
  stop.quantity = 2;
  stop.order_type = "STP";
  stop.aux_price = 20000.0;
  stop.tif = "GTC";
  rig.sim.add_other_client_order(stop);
  rig.client->send({"5", "1"});
  auto own = rig.frames_until([](const Frame& f) { return has_id(f, "53"); });
  EXPECT_EQ(count(own, [](const Frame& f) { return has_id(f, "5"); }), 0u);
  rig.client->send({"16", "1"});
  auto all = rig.frames_until([](const Frame& f) { return has_id(f, "53"); });
  ASSERT_EQ(count(all, [](const Frame& f) { return has_id(f, "5"); }), 1u);
  const Frame order =
      *std::find_if(all.begin(), all.end(), [](const Frame& f) { return has_id(f, "5"); });
  EXPECT_EQ(order[1], "5");
  EXPECT_EQ(order[3], "MNQ");
  EXPECT_EQ(rig.sim.requests("reqAllOpenOrders").size(), 1u);
  // Our next order ID is not moved by another client's orders.
  rig.client->send({"8", "1", "1"});
  auto id = rig.client->wait_for_id("9");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[2], "1001");
}

// A position held in the expiring month stays there; an order for the next month opens a
// position of its own, reported with its own contract.
TEST(SeamFaults, AnOrderForAnotherMonthThanTheHeldOneOpensAPositionThere) {
  SimOptions o;
  o.positions_per_month = true;
  Rig rig(o);
  rig.sim.add_position("MNQ", -1, 21000.0, "202603");
  rig.client->send(kAccountUpdates);
  rig.frames_until([](const Frame& f) { return has_id(f, "54"); });
  rig.client->send(place_frame({.id = 1001}));  // BUY 1 in 202606
  auto frames = rig.frames_until([](const Frame& f) { return has_id(f, "7"); });
  const Frame portfolio = frames.back();
  EXPECT_EQ(portfolio[5], "20260619");
  EXPECT_EQ(portfolio[13], "1");
  const auto months = rig.sim.month_positions();
  ASSERT_EQ(months.size(), 2u);
  EXPECT_EQ(months.at("MNQ 20260320").quantity, -1);
  EXPECT_EQ(months.at("MNQ 20260320").contract.expiry, "20260320");
  EXPECT_EQ(months.at("MNQ 20260619").quantity, 1);
  // A further order for the new month adds to the position there.
  rig.client->send(place_frame({.id = 1002}));
  rig.client->send({"49", "1"});
  rig.frames_until([](const Frame& f) { return has_id(f, "49"); });
  EXPECT_EQ(rig.sim.month_positions().at("MNQ 20260619").quantity, 2);
}

}  // namespace
}  // namespace quillon::sim
