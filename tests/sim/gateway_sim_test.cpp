// The simulated gateway over loopback, driven by the tests' own raw client: handshake and the
// unasked replies, version negotiation, the request log, and the scripted faults.
#include "gateway_sim/gateway_sim.h"

#include <gtest/gtest.h>

#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::Frame;
using test::RawClient;
using namespace std::chrono_literals;

SimOptions quiet(SimOptions o = {}) {
  o.send_farm_notices = false;
  return o;
}

TEST(GatewaySim, HandshakeThenManagedAccountsAndNextValidIdUnasked) {
  SimOptions o = quiet();
  o.first_order_id = 41;
  o.accounts = "DU111,DU222";
  GatewaySim sim(o);
  RawClient c(sim.start());
  Frame version = c.connect_api(7);
  ASSERT_EQ(version.size(), 2u);
  EXPECT_EQ(version[0], "193");
  EXPECT_EQ(c.next(), (Frame{"15", "1", "DU111,DU222"}));
  EXPECT_EQ(c.next(), (Frame{"9", "1", "41"}));
  ASSERT_TRUE(sim.wait_for_requests("startApi"));
  const Request start = sim.requests("startApi").at(0);
  EXPECT_EQ(start.field("clientId"), "7");
  EXPECT_EQ(start.raw, (std::vector<std::string>{"71", "2", "7", ""}));
  EXPECT_TRUE(start.error.empty());
}

TEST(GatewaySim, NegotiatesTheLowerOfItsVersionAndTheClientsMaximum) {
  struct Case {
    int server;
    std::string range;
    std::string expected;
  };
  for (const Case& k :
       {Case{193, "v100..176", "176"}, Case{176, "v100..193", "176"}, Case{193, "v193", "193"}}) {
    SimOptions o = quiet();
    o.server_version = k.server;
    GatewaySim sim(o);
    RawClient c(sim.start());
    EXPECT_EQ(c.connect_api(1, k.range).at(0), k.expected) << k.range;
  }
}

// A client whose range does not reach into ours (176 up to the configured version) is closed with
// nothing sent, never answered with a version it did not offer; the next client is served.
TEST(GatewaySim, RefusesAClientWhoseRangeMissesItsOwn) {
  struct Case {
    int server;
    std::string range;
  };
  for (const Case& k : {Case{193, "v100..175"}, Case{193, "v194..200"}, Case{176, "v177..193"},
                        Case{193, "v150"}, Case{193, "v194"}}) {
    SimOptions o = quiet();
    o.server_version = k.server;
    GatewaySim sim(o);
    RawClient refused(sim.start());
    refused.hello(k.range);
    EXPECT_TRUE(refused.wait_closed()) << k.range;
    EXPECT_TRUE(refused.seen().empty()) << k.range;
    EXPECT_TRUE(sim.wait_for_disconnect()) << k.range;
    RawClient next(sim.port());
    EXPECT_EQ(next.connect_api(1, "v176..193").at(0), std::to_string(k.server)) << k.range;
  }
}

TEST(GatewaySim, FarmNoticesFollowNextValidIdByDefault) {
  GatewaySim sim;
  RawClient c(sim.start());
  c.connect_api();
  ASSERT_TRUE(c.wait_for_id("9"));
  auto notice = c.next();
  ASSERT_TRUE(notice);
  EXPECT_EQ((Frame{(*notice)[0], (*notice)[2], (*notice)[3]}), (Frame{"4", "-1", "2104"}));
}

TEST(GatewaySim, WithoutNextValidIdOnlyTheAccountsArrive) {
  SimOptions o = quiet();
  o.send_next_valid_id = false;
  GatewaySim sim(o);
  RawClient c(sim.start());
  c.connect_api();
  EXPECT_EQ(c.next().value().at(0), "15");
  EXPECT_FALSE(c.next(300ms));
  sim.send_next_valid_id(90);  // a later (or second) nextValidId on demand
  EXPECT_EQ(c.next(), (Frame{"9", "1", "90"}));
}

TEST(GatewaySim, RequestLogNamesTheFieldsOfEachRequest) {
  GatewaySim sim(quiet());
  RawClient c(sim.start());
  c.connect_api();
  c.send({"6", "2", "1", ""});
  c.send({"92", "8002", "DU1234567", ""});
  c.send({"4", "1", "1001", ""});  // cancelOrder at 176 layout is rejected at 193: one field short
  c.send({"4", "1001", "", "", "2147483647"});
  ASSERT_TRUE(sim.wait_for_requests("cancelOrder", 2));
  const auto acct = sim.requests("reqAccountUpdates").at(0);
  EXPECT_EQ(acct.field("subscribe"), "1");
  EXPECT_EQ(sim.requests("reqPnL").at(0).field("account"), "DU1234567");
  const auto cancels = sim.requests("cancelOrder");
  EXPECT_FALSE(cancels[0].error.empty());
  EXPECT_EQ(cancels[1].field("orderId"), "1001");
  EXPECT_EQ(cancels[1].field("manualOrderIndicator"), "2147483647");
  EXPECT_TRUE(cancels[1].error.empty());
}

// Instruments that share a future's symbol come in the account download as IB sends them: their
// own conId and security type, the exchange as the primary exchange, the option's strike and right.
TEST(GatewaySim, ForeignHoldingsAreListedAfterThePositionsWithTheirOwnSecurityType) {
  SimOptions o = quiet();
  o.foreign_holdings = {{"ES", "STK", 100, "ARCA"}, {"MNQ", "FOP", 3, ""}};
  GatewaySim sim(o);
  sim.add_position("MNQ", 1, 21000.0);
  RawClient c(sim.start());
  c.connect_api();
  c.send({"6", "2", "1", ""});
  ASSERT_TRUE(c.wait_for_id("54"));
  std::vector<Frame> lines;
  for (const Frame& f : c.seen()) {
    if (f[0] == "7") lines.push_back(f);
  }
  ASSERT_EQ(lines.size(), 3u);
  // conId symbol secType expiry strike right multiplier primaryExchange currency localSymbol
  // tradingClass position
  const auto head = [](const Frame& f) { return Frame(f.begin() + 2, f.begin() + 14); };
  EXPECT_EQ(head(lines[0]).at(2), "FUT");
  EXPECT_EQ(head(lines[0]).at(7), "");
  EXPECT_EQ(head(lines[1]),
            (Frame{"800000001", "ES", "STK", "", "0.0", "", "", "ARCA", "USD", "ES", "ES", "100"}));
  EXPECT_EQ(head(lines[2]), (Frame{"800000002", "MNQ", "FOP", "20260619", "100.0", "C", "2", "",
                                   "USD", "MNQ", "MNQ", "3"}));
  EXPECT_EQ(lines[1].at(17), "1000.0");  // unrealized: 100 x (100 - 90)
  EXPECT_EQ(sim.positions().count("ES"), 0u);
}

TEST(GatewaySim, ClosesAfterTheNthRequest) {
  SimOptions o = quiet();
  o.close_after_requests = 3;  // startApi, then two more
  GatewaySim sim(o);
  RawClient c(sim.start());
  c.connect_api();
  c.send({"5", "1"});
  c.send({"5", "1"});
  EXPECT_TRUE(c.wait_closed());
  EXPECT_TRUE(sim.wait_for_disconnect());
  EXPECT_EQ(sim.requests().size(), 3u);
  // The next client is served.
  RawClient again(sim.start());
  EXPECT_EQ(again.connect_api().at(0), "193");
  EXPECT_EQ(sim.connections(), 2);
}

TEST(GatewaySim, ScriptedFramesReachTheClientVerbatim) {
  GatewaySim sim(quiet());
  RawClient c(sim.start());
  c.connect_api();
  ASSERT_TRUE(c.wait_for_id("9"));
  sim.send_error(17, 201, "Order rejected - reason:Limit exceeded", "{\"code\":\"LIMIT\"}");
  sim.send_unknown_message();
  EXPECT_EQ(c.next(), (Frame{"4", "2", "17", "201", "Order rejected - reason:Limit exceeded",
                             "{\"code\":\"LIMIT\"}"}));
  EXPECT_EQ(c.next(), (Frame{"999", "1", "x"}));
  sim.send_oversized_length();
  EXPECT_THROW(c.next(2s), std::runtime_error);
}

TEST(GatewaySim, MalformedFrameArrivesAsBytesWithoutTrailingNul) {
  GatewaySim sim(quiet());
  RawClient c(sim.start());
  c.connect_api();
  ASSERT_TRUE(c.wait_for_id("9"));
  sim.send_malformed_frame();
  EXPECT_THROW(c.next(2s), std::runtime_error);
}

TEST(GatewaySim, CorruptClientFrameDropsTheConnection) {
  GatewaySim sim(quiet());
  RawClient c(sim.start());
  c.connect_api();
  c.send_bytes(std::string("\x01\x00\x00\x00", 4));  // 16 MiB announced
  EXPECT_TRUE(c.wait_closed());
  EXPECT_TRUE(sim.wait_for_disconnect());
}

TEST(GatewaySim, BadHelloDropsTheConnection) {
  GatewaySim sim(quiet());
  RawClient c(sim.start());
  c.send_bytes("GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(c.wait_closed());
}

TEST(GatewaySim, CloseConnectionOnDemand) {
  GatewaySim sim(quiet());
  RawClient c(sim.start());
  c.connect_api();
  ASSERT_TRUE(sim.wait_for_requests("startApi"));
  sim.close_connection();
  EXPECT_TRUE(c.wait_closed());
}

// As IB does: the request that makes more than the limit within one second gets error 100, then
// the connection closes; what comes after it is not served.
TEST(GatewaySim, PacingLimitAnswersErrorHundredAndCloses) {
  SimOptions o = quiet();
  o.max_requests_per_second = 50;
  GatewaySim sim(o);
  RawClient c(sim.start());
  c.connect_api();                                           // startApi is the first request
  for (int i = 0; i < 59; ++i) c.send({"6", "2", "0", ""});  // reqAccountUpdates
  const auto error = c.wait_for_id("4");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->at(2), "-1");
  EXPECT_EQ(error->at(3), "100");
  EXPECT_TRUE(c.wait_closed());
  EXPECT_EQ(sim.pacing_violations(), 1);
  EXPECT_EQ(sim.requests().size(), 51u);
}

}  // namespace
}  // namespace quillon::sim
