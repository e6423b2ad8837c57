// Orders no trader would want never leave the bridge: the real `quillon` binary through its pipes
// against the gateway simulator. A repeated signal before the position update, absurd targets,
// a stop that cannot trigger, gateway numbers out of range, order IDs that go backwards or past
// 32 bits, and a burst of signals against IB's pacing limit.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/messages.h"
#include "process/bridge_process.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using quillon::testing::ChildProcess;
using quillon::testing::EnvChanges;

const std::string LOG = "[quillon] ";

struct Bridge {
  std::unique_ptr<sim::GatewaySim> sim;
  std::unique_ptr<ChildProcess> proc;

  void send(const std::string& line) { ASSERT_TRUE(proc->write_stdin(line + "\n")); }
  // The next stderr line "[quillon] " + text; earlier lines are skipped.
  void expect_log(const std::string& text) {
    ASSERT_TRUE(proc->wait_stderr_line([&](const std::string& l) { return l == LOG + text; }, 20s))
        << "missing: " << text << "\nstderr:\n"
        << proc->stderr_text();
  }
  void expect_stdout(const std::string& line) {
    ASSERT_TRUE(proc->wait_stdout_line([&](const std::string& l) { return l == line; }, 20s))
        << "missing: " << line << "\nstdout:\n"
        << proc->stdout_text();
  }
  void expect_position(const std::string& sym, long qty) {
    const std::string entry =
        "{\"contract\": \"" + sym + "\", \"qty\": " + std::to_string(qty) + "}";
    ASSERT_TRUE(proc->wait_stdout_line(
        [&](const std::string& l) {
          return l.rfind("{\"type\": \"positions\"", 0) == 0 && l.find(entry) != std::string::npos;
        },
        20s))
        << "no position " << entry;
  }
  std::size_t startup_requests = 0;  // made before the bridge read stdin (exit adoption included)

  // Order requests since start-up, in arrival order.
  std::vector<std::string> orders() const {
    std::vector<std::string> out;
    const auto all = sim->requests();
    for (std::size_t i = startup_requests; i < all.size(); ++i) {
      const auto& r = all[i];
      if (r.name == "reqOpenOrders" || r.name == "cancelOrder") out.push_back(r.name);
      if (r.name == "placeOrder") {
        out.push_back(r.field("orderId") + " " + r.field("action") + " " +
                      r.field("totalQuantity"));
      }
    }
    return out;
  }
};

// 10:00 New York time today, on the simulator's frozen clock: a bracket's end-of-day exit stays
// pending whenever the test runs.
sim::UtcTime new_york_morning() {
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  return time_point_cast<std::chrono::microseconds>(
      zone->to_sys(floor<date::days>(local) + std::chrono::hours{10}));
}

sim::SimOptions quiet_sim() {
  sim::SimOptions o;
  o.first_order_id = 1001;
  o.send_farm_notices = false;
  o.live_data = true;
  o.clock = new_york_morning();
  return o;
}

// The simulator and the bridge (NLV 1,100,000 at 1 %: MNQ size 2), ready to trade.
Bridge start(sim::SimOptions options = quiet_sim(), EnvChanges env = {}) {
  Bridge b;
  options.server_version = quillon::testing::suite_server_version();
  b.sim = std::make_unique<sim::GatewaySim>(options);
  env["IB_HOST"] = "127.0.0.1";
  env["IB_PORT"] = std::to_string(b.sim->start());
  b.proc = quillon::testing::spawn_bridge(quillon::testing::with_suite_protocol(env));
  EXPECT_TRUE(b.proc->wait_stderr_line(
      [](const std::string& l) {
        return l == LOG + "Bridge ready. Reading signals from stdin\u2026";
      },
      30s))
      << b.proc->stderr_text();
  b.startup_requests = b.sim->requests().size();
  EXPECT_TRUE(b.proc->wait_stdout_line(
      [](const std::string& l) { return l.find("\"status\": \"running\"") != std::string::npos; },
      30s))
      << b.proc->stderr_text();
  return b;
}

std::string blocked(const std::string& message) {
  return R"({"type": "status", "status": "blocked", "message": ")" + message + "\"}";
}

TEST(PretradeSafety, ARepeatedSignalBeforeThePositionUpdateDoesNotDouble) {
  sim::SimOptions o = quiet_sim();
  o.portfolio_delay = 4s;  // the fill is reported long before the position
  Bridge b = start(o);
  b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  b.expect_log(
      "Bracket entry BUY 2 MNQ @ MKT  stop=20576.25 eod_close=15:59:00 oca=aq_MNQ_1001  "
      "ids=(1001,1002,1003)");
  ASSERT_TRUE(b.proc->wait_stdout_line(
      [](const std::string& l) { return l.rfind(R"({"type": "fill")", 0) == 0; }, 20s));

  // The same signal again: the entry counts as done.
  b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  b.expect_log("Position of MNQ taken as 2, the target of orders in flight (reported 0)");
  b.expect_log("No action needed for MNQ: target=2 current=2");
  // A reversal is computed from the target: one market order, not a bracket from "flat".
  b.send(R"({"contract": "MNQ", "position": -1})");
  b.expect_log("Position of MNQ taken as 2, the target of orders in flight (reported 0)");
  b.expect_log("Cancelling bracket exits for MNQ: stop=1002 eod=1003");
  b.expect_log("Placing SELL 4 MNQ @ MKT  (target=-2, current=2)  orderId=1004");

  // Once the late updates are in, the reported position counts, with the lines as before.
  b.expect_position("MNQ", -2);
  b.send(R"({"contract": "MNQ", "position": -1})");
  b.expect_log("No action needed for MNQ: target=-2 current=-2");
  EXPECT_EQ(b.orders(),
            (std::vector<std::string>{"reqOpenOrders", "1001 BUY 2", "1002 SELL 2", "1003 SELL 2",
                                      "cancelOrder", "cancelOrder", "1004 SELL 4"}));
  EXPECT_EQ(b.sim->positions().at("MNQ").quantity, -2);
  const auto err = b.proc->stderr_lines();
  EXPECT_EQ(std::count_if(err.begin(), err.end(),
                          [](const std::string& l) { return l.find("taken as") != l.npos; }),
            2);
}

TEST(PretradeSafety, AbsurdTargetsAreRefusedBeforeAnyRequest) {
  Bridge b = start(quiet_sim(), {{"MAX_POSITION", "300"}});
  const struct {
    const char* signal;
    const char* message;
  } cases[] = {
      {R"({"contract": "MNQ", "position": 151, "price": 21050.25})",
       "Target 302 for MNQ is beyond MAX_POSITION=300"},
      {R"({"contract": "MNQ", "position": -150, "price": 21050.25})",
       "Target -300 for MNQ needs initial margin $1,620,000, more than the net liquidation value "
       "$1,100,000"},
      {R"({"contract": "MNQ", "position": Infinity, "price": 21050.25})",
       "Target for MNQ from position Infinity is not a finite number"},
      {R"({"contract": "MNQ", "position": -1e19, "price": 21050.25})",
       "Target for MNQ from position -1e+19 is beyond the largest order quantity "
       "9007199254740992"},
      {R"({"contract": "MNQ", "position": 9223372036854775807, "price": 21050.25})",
       "Target for MNQ (position 9223372036854775807 x size 2) is beyond the largest order "
       "quantity 9007199254740992"},
  };
  for (const auto& c : cases) {
    b.send(c.signal);
    b.expect_stdout(blocked(c.message));
    b.expect_log(std::string("Refusing signal for MNQ: ") + c.message);
  }
  // Nothing went out, no order ID was taken; a sane signal trades as usual.
  b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  b.expect_log(
      "Bracket entry BUY 2 MNQ @ MKT  stop=20576.25 eod_close=15:59:00 oca=aq_MNQ_1001  "
      "ids=(1001,1002,1003)");
  ASSERT_TRUE(b.sim->wait_for_requests("placeOrder", 3));
  EXPECT_EQ(b.orders(), (std::vector<std::string>{"reqOpenOrders", "1001 BUY 2", "1002 SELL 2",
                                                  "1003 SELL 2"}));
}

TEST(PretradeSafety, AMalformedMaxPositionStopsTheStart) {
  for (const char* value : {"-1", "ten", ""}) {
    auto proc = quillon::testing::spawn_bridge({{"MAX_POSITION", value}});
    EXPECT_EQ(proc->wait_exit(), 1) << value;
    EXPECT_TRUE(proc->stdout_lines().empty());
    const auto err = proc->stderr_text();
    EXPECT_NE(err.find("MAX_POSITION"), std::string::npos) << err;
  }
}

TEST(PretradeSafety, AnEntryWhoseStopCannotTriggerIsNotSent) {
  Bridge b = start();
  const std::pair<const char*, const char*> cases[] = {{"100", "-374.0"}, {"1e-300", "-474.0"}};
  for (const auto& [price, stop] : cases) {
    b.send(std::string(R"({"contract": "MNQ", "position": 1, "price": )") + price + "}");
    b.expect_log(std::string("Error processing signal: stop price ") + stop +
                 " is not above zero: no entry without a stop");
  }
  // The stop failed before an order ID was taken.
  b.send(R"({"contract": "MNQ", "position": -1, "price": 1000})");
  b.expect_log(
      "Bracket entry SELL 2 MNQ @ MKT  stop=1474.0 eod_close=15:59:00 oca=aq_MNQ_1001  "
      "ids=(1001,1002,1003)");
  ASSERT_TRUE(b.sim->wait_for_requests("placeOrder", 3));
  EXPECT_EQ(b.orders(), (std::vector<std::string>{"reqOpenOrders", "reqOpenOrders", "reqOpenOrders",
                                                  "1001 SELL 2", "1002 BUY 2", "1003 BUY 2"}));
}

// An ATR no index future has (1e300 points, or one a unit slip made) would send a stop no market
// reaches; the entry is refused with the distance named, before an order ID is taken.
TEST(PretradeSafety, AnEntryWhoseStopIsAbsurdlyFarIsNotSent) {
  Bridge b = start();
  b.send(R"({"contract": "MNQ", "position": -1, "price": 21050.25, "atr20": 1e300})");
  b.expect_log(
      "Error processing signal: stop distance 1e+300 (1.0 x ATR 1e+300) is beyond half the price "
      "21050.25: no entry with a stop that far");
  b.expect_stdout(
      R"({"type": "status", "status": "error", "message": "Signal for MNQ not handled: stop )"
      R"(distance 1e+300 (1.0 x ATR 1e+300) is beyond half the price 21050.25: no entry with a )"
      R"(stop that far"})");
  b.send(R"({"contract": "MNQ", "position": -1, "price": 21050.25, "atr20": 410.5})");
  b.expect_log(
      "Bracket entry SELL 2 MNQ @ MKT  stop=21460.75 eod_close=15:59:00 oca=aq_MNQ_1001  "
      "ids=(1001,1002,1003)");
  ASSERT_TRUE(b.sim->wait_for_requests("placeOrder", 3));
  EXPECT_EQ(b.orders(), (std::vector<std::string>{"reqOpenOrders", "reqOpenOrders", "1001 SELL 2",
                                                  "1002 BUY 2", "1003 BUY 2"}));
}

TEST(PretradeSafety, AnUnusablePositionFromTheGatewayRefusesItsSymbol) {
  Bridge b = start();
  sim::SimContract mnq;
  mnq.symbol = "MNQ";
  mnq.expiry = "20260618";
  mnq.multiplier = "2";
  mnq.exchange = "CME";
  b.sim->send_fields(sim::msg_portfolio(mnq, 1e19, 21000.0, 0, 0, 0, 0, "DU1234567"));
  b.expect_log(
      "Portfolio update for MNQ skipped: the position is not a number (1e+19); signals for MNQ "
      "are refused until a sane one arrives");
  b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  b.expect_stdout(
      blocked("Target 2 for MNQ cannot be traded: the gateway's position for MNQ is not a number"));

  b.sim->send_fields(sim::msg_portfolio(mnq, 0.0, 21000.0, 0, 0, 0, 0, "DU1234567"));
  b.expect_log("Position of MNQ from the gateway is a number again: signals for MNQ are taken");
  b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  b.expect_log(
      "Bracket entry BUY 2 MNQ @ MKT  stop=20576.25 eod_close=15:59:00 oca=aq_MNQ_1001  "
      "ids=(1001,1002,1003)");
  for (const auto& line : b.proc->stdout_lines()) {
    EXPECT_EQ(line.find("9223372036854775808"), std::string::npos) << line;
  }
}

TEST(PretradeSafety, OrderIdsNeverGoBackNorPastThirtyTwoBits) {
  {
    Bridge b = start();
    b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
    b.expect_log(
        "Bracket entry BUY 2 MNQ @ MKT  stop=20576.25 eod_close=15:59:00 oca=aq_MNQ_1001  "
        "ids=(1001,1002,1003)");
    b.sim->send_next_valid_id(1001);
    b.expect_log(
        "nextValidId 1001 is below the next order ID 1004, which stays: an ID already used is "
        "never sent again");
    b.send(R"({"contract": "MNQ", "position": -1})");
    b.expect_log("Placing SELL 4 MNQ @ MKT  (target=-2, current=2)  orderId=1004");
  }
  sim::SimOptions o = quiet_sim();
  o.first_order_id = 2147483646;  // a bracket needs three
  Bridge b = start(o);
  b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  b.expect_log(
      "Error processing signal: order ID 2147483648 is outside the TWS API's range "
      "1..2147483647");
  EXPECT_EQ(b.orders(), std::vector<std::string>{"reqOpenOrders"});
}

TEST(PretradeSafety, ABurstOfFlipsStaysUnderThePacingLimit) {
  sim::SimOptions o = quiet_sim();
  o.max_requests_per_second = 50;  // error 100 and a closed connection above it
  Bridge b = start(o);
  // The entry fills; the flips' market orders then stay working, so that each flip is measured
  // against the target of the orders in flight, as in a burst faster than fills. Each flip is
  // written as soon as the gateway has the order of the one before, so that none supersedes
  // another: back to back, a hundred orders come faster than 50 a second unless the bridge paces
  // them.
  b.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  b.expect_position("MNQ", 2);
  b.sim->hold_market_fills(true);
  for (int i = 1; i < 100; ++i) {
    b.send(i % 2 == 0 ? R"({"contract": "MNQ", "position": 1, "price": 21050.25})"
                      : R"({"contract": "MNQ", "position": -1, "price": 21050.25})");
    ASSERT_TRUE(b.sim->wait_for_requests("placeOrder", static_cast<std::size_t>(3 + i), 60s))
        << "flip " << i << "\n"
        << b.proc->stderr_text();
  }
  // The bracket's three orders, then one market order per flip: the bridge cancelled the
  // bracket's exits itself, so no order of MNQ is left to sweep.
  ASSERT_TRUE(b.sim->wait_for_requests("placeOrder", 102, 60s)) << b.proc->stderr_text();
  std::vector<std::string> expected = {"reqOpenOrders", "1001 BUY 2",  "1002 SELL 2",
                                       "1003 SELL 2",   "cancelOrder", "cancelOrder"};
  for (int i = 1; i < 100; ++i) {
    expected.push_back(std::to_string(1003 + i) + (i % 2 == 1 ? " SELL 4" : " BUY 4"));
  }
  EXPECT_EQ(b.orders(), expected);
  EXPECT_EQ(b.sim->pacing_violations(), 0);
  EXPECT_TRUE(b.sim->connected());
  const auto err = b.proc->stderr_text();
  EXPECT_EQ(err.find("code=100"), std::string::npos) << err;
}

}  // namespace
}  // namespace quillon
