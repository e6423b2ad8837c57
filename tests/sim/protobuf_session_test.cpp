// The simulated gateway at server versions 201..213 over loopback, driven by the tests' raw client
// with the recorded request frames of IB's official client: the negotiation (the lower of the two
// maximums, the minimum offer it accepts), a whole trading session at 213 in protobuf both ways,
// and a version between the gates where some families are protobuf and others text after the
// binary id.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/proto/sim_replies.pb.h"
#include "gateway_sim/time_text.h"
#include "gateway_sim/wire.h"
#include "host/json.h"
#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::BinaryFrame;
using test::Frame;
using test::RawClient;
using namespace std::chrono_literals;

SimOptions quiet(int version) {
  SimOptions o;
  o.send_farm_notices = false;
  o.server_version = version;
  return o;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The recorded request frames by case name ("startApi", "placeOrder_stopLoss", ...); the text
// frames below 213 under "<name>@<version>".
const std::map<std::string, std::string>& recorded() {
  static const std::map<std::string, std::string> frames = [] {
    std::ifstream in(std::string(QUILLON_TESTDATA_DIR) + "/tws/protobuf/requests.json");
    std::ostringstream text;
    text << in.rdbuf();
    const json::Value file = json::parse(text.str());
    std::map<std::string, std::string> out;
    for (const char* list : {"cases", "textCasesBelow213"}) {
      for (const json::Value& c : file.find(list)->as_array()) {
        const json::Value* hex = c.find("frameHex");
        if (hex == nullptr) continue;
        std::string name = c.find("name")->as_string();
        if (std::string(list) != "cases") {
          name += "@" + std::to_string(c.find("serverVersion")->as_integer());
        }
        out[name] = unhex(hex->as_string());
      }
    }
    return out;
  }();
  return frames;
}

template <class M>
M parsed(const BinaryFrame& f) {
  M m;
  EXPECT_TRUE(m.ParseFromString(f.payload)) << f.id;
  return m;
}

Frame text_fields(const BinaryFrame& f) {
  Frame fields;
  EXPECT_TRUE(split_fields(f.payload, fields)) << f.id;
  return fields;
}

TEST(ProtobufSession, AnswersTheLowerOfItsMaximumAndTheClients) {
  struct Case {
    int server;
    std::string range;
    std::string expected;
  };
  for (const Case& k :
       {Case{213, "v176..193", "193"}, Case{213, "v100..225", "213"}, Case{213, "v176..213", "213"},
        Case{205, "v176..213", "205"}, Case{193, "v176..213", "193"}}) {
    GatewaySim sim(quiet(k.server));
    RawClient c(sim.start());
    c.hello(k.range);
    EXPECT_EQ(c.next().value().at(0), k.expected) << k.range;
    EXPECT_EQ(sim.negotiated_version(), std::stoi(k.expected)) << k.range;
  }
}

// With a minimum, a client whose offer ends below it is closed with nothing sent (no frame can be
// written before a version is agreed), and one whose offer reaches it is served.
TEST(ProtobufSession, RefusesAnOfferEndingBelowItsMinimum) {
  SimOptions o = quiet(213);
  o.min_version = 201;
  GatewaySim sim(o);
  for (const std::string range : {"v176..193", "v100..200"}) {
    RawClient refused(sim.start());
    refused.hello(range);
    EXPECT_TRUE(refused.wait_closed()) << range;
    EXPECT_TRUE(refused.seen().empty()) << range;
    EXPECT_TRUE(sim.wait_for_disconnect()) << range;
  }
  RawClient served(sim.port());
  served.hello("v176..213");
  EXPECT_EQ(served.next().value().at(0), "213");
}

// A session at 213 as the bridge holds one, every request the recorded protobuf frame and every
// reply protobuf: start, account, market data, a bracket whose parent fills, the executions and
// open orders asked for, P&L, the time and a cancel.
TEST(ProtobufSession, ATradingSessionAt213IsProtobufBothWays) {
  SimOptions o = quiet(213);
  o.send_farm_notices = true;
  o.first_order_id = 1001;
  o.clock = *parse_tws_time("20270115-15:00:00");  // before the time exit's condition
  GatewaySim sim(o);
  RawClient c(sim.start());
  c.hello("v176..213");
  ASSERT_EQ(c.next().value().at(0), "213");
  const auto& req = recorded();
  c.send_bytes(req.at("startApi"));
  EXPECT_EQ(parsed<pb::AccountList>(c.next_binary().value()).accounts(), "DU1234567");
  const BinaryFrame first_id = c.next_binary().value();
  EXPECT_EQ(first_id.id, 209u);
  EXPECT_EQ(parsed<pb::FirstOrderId>(first_id).order_id(), 1001);
  const BinaryFrame farm = c.next_binary().value();
  ASSERT_EQ(farm.id, 204u);
  const auto notice = parsed<pb::Notice>(farm);
  EXPECT_EQ(notice.id(), -1);
  EXPECT_EQ(notice.code(), 2104);
  EXPECT_EQ(notice.time_ms(), 1800025200000);  // the simulator's clock
  EXPECT_FALSE(notice.has_reject_json());

  c.send_bytes(req.at("reqAccountUpdates_subscribe"));
  const auto done = c.wait_for_binary(254);
  ASSERT_TRUE(done);
  EXPECT_EQ(parsed<pb::AccountDone>(*done).account(), "DU1234567");
  bool net_liquidation = false;
  for (const BinaryFrame& f : c.seen_binary()) {
    if (f.id != 206) continue;
    const auto v = parsed<pb::AccountFigure>(f);
    if (v.key() == "NetLiquidation") net_liquidation = v.value() == "1100000.00";
  }
  EXPECT_TRUE(net_liquidation);

  c.send_bytes(req.at("reqMarketDataType"));
  c.send_bytes(req.at("reqMktData"));
  EXPECT_EQ(parsed<pb::QuoteParams>(c.wait_for_binary(281).value()).min_tick(), "0.25");
  EXPECT_EQ(parsed<pb::DataTypeNow>(c.wait_for_binary(258).value()).data_type(), 3);
  sim.push_tick("MNQ", 21050.25);
  std::map<int, double> ticks;  // delayed bid, ask and last, as the account has no live data
  for (int i = 0; i < 3; ++i) {
    const auto tick = parsed<pb::PriceTick>(c.wait_for_binary(201).value());
    EXPECT_EQ(tick.req_id(), 100);
    ticks[tick.tick_type()] = tick.price();
  }
  EXPECT_EQ(ticks, (std::map<int, double>{{66, 21050.0}, {67, 21050.5}, {68, 21050.25}}));

  for (const char* name : {"placeOrder_parentMkt", "placeOrder_stopLoss", "placeOrder_timeExit"}) {
    c.send_bytes(req.at(name));
  }
  const auto fill = c.wait_for_binary(211);
  ASSERT_TRUE(fill);
  const auto report = parsed<pb::FillReport>(*fill);
  EXPECT_EQ(report.req_id(), -1);
  EXPECT_EQ(report.fill().order_id(), 1001);
  EXPECT_EQ(report.fill().side(), "BOT");
  EXPECT_EQ(report.fill().shares(), "2");
  EXPECT_EQ(report.instrument().expiry(), "20270319");
  EXPECT_EQ(parsed<pb::Fees>(c.wait_for_binary(259).value()).realized(), kUnsetDouble);
  ASSERT_TRUE(sim.wait_for_requests("placeOrder", 3));
  for (const Request& r : sim.requests("placeOrder")) EXPECT_EQ(r.error, "") << r.to_string();
  std::map<long, std::string> status;
  for (const SimOrder& order : sim.orders()) status[order.order_id] = order.status();
  EXPECT_EQ(status, (std::map<long, std::string>{
                        {1001, "Filled"}, {1002, "Submitted"}, {1003, "PreSubmitted"}}));

  // The recorded filter asks from 1 March on: today's fill lies before it.
  c.clear_seen_binary();
  c.send_bytes(req.at("reqExecutions"));
  EXPECT_EQ(parsed<pb::FillsDone>(c.wait_for_binary(255).value()).req_id(), 7001);
  for (const BinaryFrame& f : c.seen_binary()) EXPECT_NE(f.id, 211u);
  ASSERT_TRUE(sim.wait_for_requests("reqExecutions"));
  EXPECT_EQ(sim.requests("reqExecutions").at(0).field("time"), "20270301-00:00:00");

  c.clear_seen_binary();
  c.send_bytes(req.at("reqOpenOrders"));
  ASSERT_TRUE(c.wait_for_binary(253));
  std::map<int, std::string> open;
  for (const BinaryFrame& f : c.seen_binary()) {
    if (f.id != 205) continue;
    const auto t = parsed<pb::OpenTicket>(f);
    open[t.order_id()] = t.state().status();
    if (t.order_id() == 1003) {
      ASSERT_EQ(t.ticket().conditions_size(), 1);
      EXPECT_EQ(t.ticket().conditions(0).time(), "20270115-20:59:00");
      EXPECT_TRUE(t.ticket().conditions(0).and_next());
    }
  }
  EXPECT_EQ(open, (std::map<int, std::string>{{1002, "Submitted"}, {1003, "PreSubmitted"}}));

  c.send_bytes(req.at("reqPnL"));
  EXPECT_EQ(parsed<pb::Profit>(c.wait_for_binary(294).value()).req_id(), 8002);
  c.send_bytes(req.at("reqCurrentTime"));
  EXPECT_EQ(parsed<pb::ServerTime>(c.wait_for_binary(249).value()).seconds(), 1800025200);
  c.send_bytes(req.at("cancelOrder"));
  const auto cancelled = parsed<pb::TicketStatus>(c.wait_for_binary(203).value());
  EXPECT_EQ(cancelled.order_id(), 1002);
  EXPECT_EQ(cancelled.status(), "Cancelled");
  EXPECT_EQ(parsed<pb::Notice>(c.wait_for_binary(204).value()).code(), 202);
}

// At 205, between the gates: startApi, nextValidId, managedAccounts, market data and errors are
// text after the binary id, orders protobuf, in one connection.
TEST(ProtobufSession, BetweenTheGatesEachFamilyTakesItsOwnForm) {
  SimOptions o = quiet(205);
  o.first_order_id = 1001;
  GatewaySim sim(o);
  RawClient c(sim.start());
  c.hello("v176..213");
  ASSERT_EQ(c.next().value().at(0), "205");
  const auto& req = recorded();
  c.send_bytes(req.at("startApi@212"));  // the text form with the binary id
  const BinaryFrame accounts = c.next_binary().value();
  EXPECT_EQ(accounts.id, 15u);
  EXPECT_EQ(text_fields(accounts), (Frame{"1", "DU1234567"}));
  EXPECT_EQ(c.next_binary().value().id, 9u);
  c.send_bytes(req.at("reqMktData@205"));
  const BinaryFrame data_type = c.wait_for_binary(58).value();
  EXPECT_EQ(text_fields(data_type), (Frame{"1", "100", "1"}));
  c.send_bytes(req.at("placeOrder_reversal"));  // protobuf from 203
  const auto open = parsed<pb::OpenTicket>(c.wait_for_binary(205).value());
  EXPECT_EQ(open.order_id(), 1004);
  EXPECT_EQ(open.ticket().action(), "SELL");
  ASSERT_TRUE(sim.wait_for_requests("placeOrder"));
  EXPECT_EQ(sim.requests("placeOrder").at(0).error, "");
  // A text placeOrder at 205 is not read as an order: refused as a gateway refuses what it cannot
  // validate.
  c.send_bytes(req.at("placeOrder_timeExit@202"));
  const BinaryFrame refusal = c.wait_for_binary(4).value();
  const Frame fields = text_fields(refusal);
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(fields[0], "1003");
  EXPECT_EQ(fields[1], "321");
}

// Frames split at every byte and several in one write reach the session whole.
TEST(ProtobufSession, SplitAndCoalescedFramesAreReadByTheirLength) {
  GatewaySim sim(quiet(213));
  RawClient c(sim.start());
  c.hello("v176..213");
  ASSERT_EQ(c.next().value().at(0), "213");
  const auto& req = recorded();
  for (char byte : req.at("startApi")) c.send_bytes(std::string(1, byte));
  ASSERT_TRUE(c.wait_for_binary(209));
  c.send_bytes(req.at("reqMarketDataType") + req.at("reqMktData") + req.at("reqCurrentTime"));
  ASSERT_TRUE(c.wait_for_binary(249));
  ASSERT_TRUE(sim.wait_for_requests("reqCurrentTime"));
  std::vector<std::string> names;
  for (const Request& r : sim.requests()) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"startApi", "reqMarketDataType", "reqMktData",
                                             "reqCurrentTime"}));
}

// The fault switches at 213 speak the same protocol as the rest: a refused order's error and
// Inactive status, another client's reports, a storm's ticks and marker, an unknown message id
// and a frame too short to hold an id.
TEST(ProtobufSession, FaultsAt213TakeTheFormOfTheirMessages) {
  SimOptions o = quiet(213);
  o.first_order_id = 1001;
  GatewaySim sim(o);
  RawClient c(sim.start());
  c.hello("v176..213");
  ASSERT_EQ(c.next().value().at(0), "213");
  const auto& req = recorded();
  c.send_bytes(req.at("startApi"));
  ASSERT_TRUE(c.wait_for_binary(209));

  sim.reject_order(1, 201, "Order rejected - reason: margin");
  c.send_bytes(req.at("placeOrder_reversal"));
  const auto refusal = parsed<pb::Notice>(c.wait_for_binary(204).value());
  EXPECT_EQ(refusal.id(), 1004);
  EXPECT_EQ(refusal.code(), 201);
  EXPECT_EQ(refusal.text(), "Order rejected - reason: margin");
  const auto inactive = parsed<pb::TicketStatus>(c.wait_for_binary(203).value());
  EXPECT_EQ(inactive.order_id(), 1004);
  EXPECT_EQ(inactive.status(), "Inactive");

  sim.report_other_client(9, 77, "Filled");
  const auto other = parsed<pb::OpenTicket>(c.wait_for_binary(205).value());
  EXPECT_EQ(other.ticket().client_id(), 9);
  EXPECT_EQ(parsed<pb::TicketStatus>(c.wait_for_binary(203).value()).status(), "Filled");
  EXPECT_EQ(parsed<pb::FillReport>(c.wait_for_binary(211).value()).fill().client_id(), 9);
  ASSERT_TRUE(c.wait_for_binary(259));

  StormOptions storm;
  storm.frames = 50;
  sim.start_storm(storm);
  c.clear_seen_binary();
  const auto marker = parsed<pb::Notice>(c.wait_for_binary(204).value());
  EXPECT_EQ(marker.text(), "storm done");
  std::size_t ticks = 0;
  for (const BinaryFrame& f : c.seen_binary()) ticks += f.id == 201 ? 1 : 0;
  EXPECT_EQ(ticks, 50u);

  sim.send_unknown_message();
  const BinaryFrame unknown = c.next_binary().value();
  EXPECT_EQ(unknown.id, 999u);
  EXPECT_EQ(text_fields(unknown), (Frame{"1", "x"}));
  sim.send_malformed_frame();
  EXPECT_THROW(c.next_binary(), std::runtime_error);  // length 3: no room for an id
}

}  // namespace
}  // namespace quillon::sim
