// The real `quillon` binary driven through its pipes against the gateway simulator: what each kind
// of signal sends to the gateway, logs and writes to the host.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/contract.h"
#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/messages.h"
#include "process/bridge_process.h"

namespace quillon {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using quillon::testing::ChildProcess;
using quillon::testing::EnvChanges;

// Runs the bridge as a child process between a simulated gateway and the test's own pipes, and
// compares its order requests, stderr lines and stdout lines with exact expectations. start()
// brings both processes up and returns a Session that owns them. A test then writes JSON lines
// with send(), waits for a log line, a stdout line or a number of requests, and only after that
// reads order_requests() and placed(). The waits are essential: the bridge works in another
// process, so a check straight after send() would race with it.
const std::string LOG = "[quillon] ";

// An instant of today's New York date at `hour` New York time (the simulator's frozen clock, so
// that the end-of-day exits of a bracket stay pending).
sim::UtcTime new_york_today_at(int hour) {
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  // The hours are added to the local day before the conversion to UTC, so the zone's offset at
  // that hour applies: 10 becomes 14:00 UTC in summer time and 15:00 UTC in winter. to_sys throws
  // for a local time that a clock change skips or repeats, so `hour` must stay clear of the night
  // hours.
  return time_point_cast<microseconds>(zone->to_sys(floor<days>(local) + hours{hour}));
}

// The condition text of a 15:59:00 New York close today, written independently of the bridge.
std::string todays_close_condition() {
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  // Expressed in UTC: in summer time the text ends in -19:59:00, in winter in -20:59:00. The day
  // comes from the real clock, as in new_york_today_at(), so both calls must fall on the same New
  // York date for the condition to match.
  return date::format("%Y%m%d-%H:%M:%S", zone->to_sys(floor<days>(local) + 15h + 59min));
}

// Owns both ends of one test. Members are destroyed in reverse order, so the bridge handle goes
// before the simulator it talks to.
struct Session {
  std::unique_ptr<sim::GatewaySim> sim;
  std::unique_ptr<ChildProcess> bridge;

  // The newline ends the signal for the bridge's line reader. ASSERT_TRUE leaves only this
  // function: after a failed write the test is marked failed but its body runs on to the next
  // wait.
  void send(const std::string& line) { ASSERT_TRUE(bridge->write_stdin(line + "\n")); }

  // The next stderr line equal to "[quillon] " + text; earlier lines are skipped.
  void expect_log(const std::string& text, milliseconds timeout = 15s) {
    // The whole line must match, so a changed number or an extra trailing word ends in a timeout,
    // not a pass. Calls have to follow the order in which the bridge logs, because lines ahead of
    // the match are skipped.
    auto line =
        bridge->wait_stderr_line([&](const std::string& l) { return l == LOG + text; }, timeout);
    ASSERT_TRUE(line.has_value()) << "missing log line: " << text << "\nstderr so far:\n"
                                  << bridge->stderr_text();
  }
  void expect_log_prefix(const std::string& prefix) {
    // rfind with position 0 can match only at the start of the line, which makes it a starts-with
    // test. It serves lines whose tail the test leaves open, such as the details of a processing
    // error.
    auto line = bridge->wait_stderr_line(
        [&](const std::string& l) { return l.rfind(LOG + prefix, 0) == 0; }, 15s);
    ASSERT_TRUE(line.has_value()) << "missing log line starting: " << prefix << "\nstderr:\n"
                                  << bridge->stderr_text();
  }

  // Requests that arrived before trading started (the start-up's own open-order query among
  // them); order_requests() leaves them out.
  std::size_t start_up_requests = 0;

  // reqOpenOrders, cancelOrder and placeOrder requests since trading started, in arrival order,
  // with their order IDs.
  std::vector<std::string> order_requests() const {
    std::vector<std::string> out;
    const auto all = sim->requests();
    // Starting at the recorded count means that a "reqOpenOrders" in the result comes from a
    // signal's sweep, not from start-up. Requests of other kinds are passed over, so tests can
    // compare the whole vector and catch extra, missing or reordered order traffic.
    for (std::size_t i = start_up_requests; i < all.size(); ++i) {
      const auto& r = all[i];
      if (r.name == "reqOpenOrders") out.push_back("reqOpenOrders");
      if (r.name == "cancelOrder" || r.name == "placeOrder") {
        out.push_back(r.name + " " + r.field("orderId"));
      }
    }
    return out;
  }

  // Returns the first placeOrder with this ID, so a later one reusing the ID would not be seen. On
  // a miss the failure is recorded without stopping the test, and the caller goes on with an empty
  // Request.
  const sim::Request placed(long order_id) const {
    for (const auto& r : sim->requests("placeOrder")) {
      if (r.field("orderId") == std::to_string(order_id)) return r;
    }
    ADD_FAILURE() << "no placeOrder for " << order_id;
    return {};
  }
};

// Starts the simulator and the bridge, and waits until trading is allowed (or, with
// `expect_running` false, until the bridge reads stdin).
Session start(sim::SimOptions options, EnvChanges env = {}, bool expect_running = true) {
  Session s;
  options.server_version = quillon::testing::suite_server_version();
  s.sim = std::make_unique<sim::GatewaySim>(options);
  env["IB_HOST"] = "127.0.0.1";
  // The simulator has to be started before the bridge is spawned, since only start() yields the
  // port to connect to. These two assignments also replace any host or port the caller put in
  // `env`.
  env["IB_PORT"] = std::to_string(s.sim->start());
  s.bridge = quillon::testing::spawn_bridge(quillon::testing::with_suite_protocol(env));
  auto ready = s.bridge->wait_stderr_line(
      [](const std::string& l) {
        // The escape is one ellipsis character, so a log line ending in three dots would not
        // match.
        return l == LOG + "Bridge ready. Reading signals from stdin\u2026";
      },
      20s);
  // EXPECT is used because ASSERT expands to a plain return, which does not compile in a function
  // that returns a Session. After a failed start the test therefore still runs on.
  EXPECT_TRUE(ready.has_value()) << s.bridge->stderr_text();
  if (expect_running) {
    auto running = s.bridge->wait_stdout_line(
        [](const std::string& l) { return l.find("\"status\": \"running\"") != std::string::npos; },
        20s);
    EXPECT_TRUE(running.has_value()) << s.bridge->stdout_text();
  }
  // Counted after the waits above; taken earlier, the count would miss start-up requests and
  // order_requests() would report them as caused by a signal.
  s.start_up_requests = s.sim->requests().size();
  return s;
}

// The two parameters fix the numbers a test expects. The first order ID sets the bracket's IDs and
// its OCA group name (1001 gives 1001 to 1003 and aq_MNQ_1001), and `nlv` sets the quantity
// through the risk budget.
sim::SimOptions options_with(long first_order_id, double nlv) {
  sim::SimOptions o;
  o.first_order_id = first_order_id;
  o.net_liquidation = nlv;
  o.send_farm_notices = false;
  o.clock = new_york_today_at(10);
  return o;
}

// Checks only the fields listed, as text, so "1" and "1.0" differ. A mismatch does not stop the
// loop, and the message names the order and the field.
void expect_fields(const sim::Request& r,
                   const std::vector<std::pair<std::string, std::string>>& expected) {
  for (const auto& [key, value] : expected) {
    EXPECT_EQ(r.field(key), value) << "order " << r.field("orderId") << " field " << key;
  }
}

TEST(SignalFlow, WorkedBracketEntryFromFlat) {
  // NLV 600,000 at 1 %: a budget of 6,000 sizes MNQ at 1.
  Session s = start(options_with(1001, 600000.0));
  s.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25, "strategy": "p114"})");
  // The stop lies 474 points below the signal's price: 21050.25 - 474.0 = 20576.25. The quantity
  // is 6,000 / 5,400 = 1.11, cut to 1.
  s.expect_log(
      "Bracket entry BUY 1 MNQ @ MKT  stop=20576.25 eod_close=15:59:00 oca=aq_MNQ_1001  "
      "ids=(1001,1002,1003)");
  ASSERT_TRUE(s.sim->wait_for_requests("placeOrder", 3));
  EXPECT_EQ(s.order_requests(), (std::vector<std::string>{"reqOpenOrders", "placeOrder 1001",
                                                          "placeOrder 1002", "placeOrder 1003"}));

  // The contract month depends on the day the test runs, so it is computed from the real date
  // instead of being written into the table.
  const std::string month = _front_month(SystemClock().local_date());
  for (long id : {1001L, 1002L, 1003L}) {
    expect_fields(s.placed(id), {{"symbol", "MNQ"},
                                 {"secType", "FUT"},
                                 {"lastTradeDateOrContractMonth", month},
                                 {"exchange", "CME"},
                                 {"currency", "USD"},
                                 {"multiplier", "2"},
                                 {"localSymbol", ""},
                                 {"conId", "0"},
                                 {"lmtPrice", ""},
                                 {"eTradeOnly", "0"},
                                 {"firmQuoteOnly", "0"}});
  }
  // The entry has no parent and no OCA group. Its transmit flag is 0, which makes the gateway hold
  // it until the last leg arrives; sent with 1, it could fill before its stop exists.
  expect_fields(s.placed(1001), {{"action", "BUY"},
                                 {"totalQuantity", "1"},
                                 {"orderType", "MKT"},
                                 {"auxPrice", ""},
                                 {"tif", "DAY"},
                                 {"outsideRth", "0"},
                                 {"parentId", "0"},
                                 {"ocaGroup", ""},
                                 {"ocaType", "0"},
                                 {"conditions.count", "0"},
                                 {"transmit", "0"}});
  // The protective stop names the entry as parent and shares its OCA group with the timed exit, so
  // that a fill of one exit cancels the other. GTC and outsideRth 1 keep it working beyond the
  // day's regular session.
  expect_fields(s.placed(1002), {{"action", "SELL"},
                                 {"totalQuantity", "1"},
                                 {"orderType", "STP"},
                                 {"auxPrice", "20576.25"},
                                 {"tif", "GTC"},
                                 {"outsideRth", "1"},
                                 {"parentId", "1001"},
                                 {"ocaGroup", "aq_MNQ_1001"},
                                 {"ocaType", "1"},
                                 {"conditions.count", "0"},
                                 {"transmit", "0"}});
  // The end-of-day exit is a market order held back by one time condition. It is the last leg sent
  // and the only one with transmit 1, which releases the entire bracket, so the order of the three
  // requests matters.
  expect_fields(s.placed(1003), {{"action", "SELL"},
                                 {"totalQuantity", "1"},
                                 {"orderType", "MKT"},
                                 {"auxPrice", ""},
                                 {"tif", "DAY"},
                                 {"outsideRth", "0"},
                                 {"parentId", "1001"},
                                 {"ocaGroup", "aq_MNQ_1001"},
                                 {"ocaType", "1"},
                                 {"conditions.count", "1"},
                                 {"conditions.0.type", "3"},
                                 {"conditions.0.conjunction", "a"},
                                 {"conditions.0.isMore", "1"},
                                 {"conditions.0.time", todays_close_condition()},
                                 {"conditionsIgnoreRth", "0"},
                                 {"conditionsCancelOrder", "0"},
                                 {"transmit", "1"}});
}

TEST(SignalFlow, ReversalCancelsTheRecordedExitsAndSendsOneMarketOrder) {
  // The bracket takes 100, 101, 102: exits 101 and 102 are recorded, and 103 is next.
  Session s = start(options_with(100, 600000.0));
  s.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  s.expect_log_prefix("Bracket entry BUY 1 MNQ @ MKT ");
  // The entry fills at the simulator's price; wait until the bridge holds the long position.
  ASSERT_TRUE(s.bridge->wait_stdout_line(
      [](const std::string& l) {
        // The next order's size is the target minus the current position. A reversal sent before
        // the fill is known would be sized from the wrong position.
        return l.find("{\"contract\": \"MNQ\", \"qty\": 1}") != std::string::npos;
      },
      15s));

  s.send(R"({"contract": "MNQ", "position": -1})");
  s.expect_log("Cancelling bracket exits for MNQ: stop=101 eod=102");
  // From +1 to -1 takes 2 contracts: -1 - 1 = -2, hence SELL 2. The exits are cancelled first;
  // left working, the old SELL stop could add to the new short.
  s.expect_log("Placing SELL 2 MNQ @ MKT  (target=-1, current=1)  orderId=103");
  ASSERT_TRUE(s.bridge->wait_stdout_line(
      [](const std::string& l) {
        return l.find("{\"contract\": \"MNQ\", \"qty\": -1}") != std::string::npos;
      },
      15s));

  // "position" 0.99 is direction 0: the short is closed with no cancel of exits, as MNQ has none
  // recorded now, and with no sweep: the bridge cancelled the only exits MNQ had itself.
  s.send(R"({"contract": "MNQ", "position": 0.99})");
  s.expect_log("Placing BUY 1 MNQ @ MKT  (target=0, current=-1)  orderId=104");
  ASSERT_TRUE(s.sim->wait_for_requests("placeOrder", 5));
  // The single "reqOpenOrders" belongs to the entry from flat; neither the reversal nor the close
  // asks for open orders.
  EXPECT_EQ(s.order_requests(),
            (std::vector<std::string>{"reqOpenOrders", "placeOrder 100", "placeOrder 101",
                                      "placeOrder 102", "cancelOrder 101", "cancelOrder 102",
                                      "placeOrder 103", "placeOrder 104"}));
  expect_fields(s.placed(103), {{"action", "SELL"},
                                {"totalQuantity", "2"},
                                {"orderType", "MKT"},
                                {"tif", "DAY"},
                                {"parentId", "0"},
                                {"ocaGroup", ""},
                                {"conditions.count", "0"},
                                {"transmit", "1"}});
  const auto err = s.bridge->stderr_lines();
  // Counted once order 104 has been logged and sent. A second notice would already be there, since
  // the bridge logs the cancel before the order that follows it.
  EXPECT_EQ(std::count_if(err.begin(), err.end(),
                          [](const std::string& l) {
                            return l.rfind(LOG + "Cancelling bracket exits", 0) == 0;
                          }),
            1);
}

TEST(SignalFlow, DroppedMalformedAndNoActionSignalsSendNothing) {
  Session s = start(options_with(1, 1100000.0));
  s.send(R"({"position": 1})");
  // The trailing space belongs to the expected line: a missing "contract" is reported as an empty
  // name.
  s.expect_log("Ignoring signal for unsubscribed contract: ");
  s.send(R"({"contract": "mnq", "position": 1})");
  s.expect_log("Ignoring signal for unsubscribed contract: mnq");
  s.send(R"({"contract": "MNQ", "position": "1.0", "price": 21050.25})");
  s.expect_log_prefix("Error processing signal: ");
  // An explicit null is an error, whereas the next signal, which leaves "position" out, counts as
  // target 0.
  s.send(R"({"contract": "MNQ", "position": null, "price": 21050.25})");
  s.expect_log_prefix("Error processing signal: ");
  s.send(R"({"contract": "MNQ"})");
  s.expect_log("No action needed for MNQ: target=0 current=0");
  // true counts as 1; NLV 1,100,000 at 1 % sizes MNQ at 2.
  s.send(R"({"contract": "MNQ", "position": true, "price": 21050.25})");
  // The IDs start at 1 although five signals came before, so none of those used up an order ID.
  s.expect_log(
      "Bracket entry BUY 2 MNQ @ MKT  stop=20576.25 eod_close=15:59:00 oca=aq_MNQ_1  "
      "ids=(1,2,3)");
  ASSERT_TRUE(s.sim->wait_for_requests("placeOrder", 3));
  EXPECT_EQ(s.order_requests(), (std::vector<std::string>{"reqOpenOrders", "placeOrder 1",
                                                          "placeOrder 2", "placeOrder 3"}));

  // The malformed signals' status lines come after the drop notices: once the second is read,
  // every line before it is.
  ASSERT_TRUE(s.bridge->wait_stdout_line(
      [](const std::string& l) {
        return l.find("Signal for MNQ not handled: invalid 'position' value null") !=
               std::string::npos;
      },
      15s))
      << s.bridge->stdout_text();
  const auto out = s.bridge->stdout_lines();
  EXPECT_EQ(
      std::count(
          out.begin(), out.end(),
          R"({"type": "status", "status": "blocked", "message": "[debug] Signal dropped:  not in CONTRACTS=['MNQ']"})"),
      1);
  EXPECT_EQ(
      std::count(
          out.begin(), out.end(),
          R"({"type": "status", "status": "blocked", "message": "[debug] Signal dropped: mnq not in CONTRACTS=['MNQ']"})"),
      1);
}

TEST(SignalFlow, ReadinessGateRefusesEverySymbolWhileOneLacksBudget) {
  // NLV 1,100,000 at 1 % carries MNQ but not NQ: the gate is account-wide.
  Session s = start(options_with(1, 1100000.0), {{"CONTRACTS", "MNQ,NQ"}}, false);
  const std::string summary =
      "Trading blocked. Account $1,100,000 with risk 1.0% does not provide enough margin budget "
      "for NQ.";
  // `summary` is reused in the status line, the refusal's log line and the validation line, so the
  // three must carry identical wording.
  const std::string status =
      R"({"type": "status", "status": "blocked", "message": ")" + summary + R"("})";
  ASSERT_TRUE(s.bridge->wait_stdout_line([&](const std::string& l) { return l == status; }, 20s));

  s.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  // MNQ alone would pass, with a budget of 11,000 against a margin of 5,400; it is refused because
  // NQ needs 54,000.
  s.expect_log("Blocking signal for MNQ: " + summary);
  // A marker after the refusal: the drop notice goes straight out.
  s.send(R"({"contract": "ES", "position": 1})");
  const std::string marker =
      R"({"type": "status", "status": "blocked", "message": "[debug] Signal dropped: ES not in CONTRACTS=['MNQ', 'NQ']"})";
  ASSERT_TRUE(s.bridge->wait_stdout_line([&](const std::string& l) { return l == marker; }, 15s));

  const auto out = s.bridge->stdout_lines();
  // The figures for NQ follow from its margin: 54,000 / 0.01 = 5,400,000 for the account size, and
  // 54,000 / 1,100,000 = 0.049091 for the risk, rounded to six decimals.
  const std::string validation =
      R"({"type": "validation", "can_trade": false, "account_nlv": 1100000.0, )"
      R"("available_risk_budget": 11000.0, "risk_pct": 0.01, "enabled_contracts": ["MNQ", "NQ"], )"
      R"("summary": ")" +
      summary +
      R"(", "issues": [{"contract": "NQ", "initial_margin": 54000.0, "available_risk_budget": )"
      R"(11000.0, "required_account_size": 5400000.0, "required_risk_pct": 0.049091}]})";
  EXPECT_NE(std::find(out.begin(), out.end(), validation), out.end());
  // The status memory already holds ("blocked", summary): the refusal adds no status line.
  EXPECT_EQ(std::count(out.begin(), out.end(), status), 1);
  // Not even the sweep's open-order query goes out, so the gate acts before any order work begins.
  EXPECT_TRUE(s.order_requests().empty());
}

// An openOrder report as the gateway writes it, for injection during a sweep.
sim::Fields open_order_frame(int version, long id, const std::string& symbol,
                             const std::string& status) {
  sim::SimOrder o;
  o.order_id = id;
  o.contract.symbol = symbol;
  o.contract.expiry = "20260918";
  o.contract.multiplier = "2";
  o.contract.exchange = "CME";
  o.action = "SELL";
  o.quantity = 1;
  o.order_type = "STP";
  o.aux_price = 100.0;
  o.tif = "GTC";
  o.phase = sim::OrderPhase::Working;
  sim::Fields fields = sim::msg_open_order(version, o);
  // The frame is built for a working order and its status then overwritten in place. The first
  // field equal to "Submitted" is replaced, so no earlier field may hold that text; if none
  // matches, the frame goes out unchanged.
  auto it = std::find(fields.begin(), fields.end(), "Submitted");
  if (it != fields.end()) *it = status;
  return fields;
}

TEST(SignalFlow, SweepCancelsOpenOrdersOfTheSymbolOnly) {
  Session s = start(options_with(1, 1100000.0));
  // Set after start(), so the start-up query still gets the simulator's default treatment, and
  // before the signal, so that no automatic end of list closes the sweep early.
  s.sim->set_open_orders_reply(sim::OpenOrdersReply::Never);  // the test answers itself
  // A last price from the feed is the anchor, whatever "price" the signal carries.
  s.sim->push_tick("MNQ", 21000.0);
  ASSERT_TRUE(s.bridge->wait_stdout_line(
      [](const std::string& l) {
        // Waiting for the tick on stdout makes sure the bridge knows the price before the signal
        // arrives. The stop is then 21000 + 474 = 21474.0; anchored to the signal's price it would
        // be 21524.25.
        return l == R"({"type": "tick", "contract": "MNQ", "price": 21000.0})";
      },
      15s));
  s.send(R"({"contract": "MNQ", "position": -1, "price": 21050.25})");
  ASSERT_TRUE(s.sim->wait_for_requests("reqOpenOrders", 2));  // the start-up's, then the sweep's
  const int v = s.sim->negotiated_version();
  // Of the six reports only 501 and 506 qualify: 502 is for another symbol, and 503 to 505 have
  // statuses that are no longer working.
  s.sim->send_fields(open_order_frame(v, 501, "MNQ", "Submitted"));
  s.sim->send_fields(open_order_frame(v, 502, "MES", "Submitted"));
  s.sim->send_fields(open_order_frame(v, 503, "MNQ", "Filled"));
  s.sim->send_fields(open_order_frame(v, 504, "MNQ", "Cancelled"));
  s.sim->send_fields(open_order_frame(v, 505, "MNQ", "Inactive"));
  s.sim->send_fields(open_order_frame(v, 506, "MNQ", "PreSubmitted"));
  s.sim->send_fields(sim::msg_open_order_end());

  s.expect_log("Cancelling pending order 501 for MNQ before new entry");
  s.expect_log("Cancelling pending order 506 for MNQ before new entry");
  s.expect_log("Cancelled 2 stale order(s) for MNQ before new entry");
  s.expect_log(
      "Bracket entry SELL 2 MNQ @ MKT  stop=21474.0 eod_close=15:59:00 oca=aq_MNQ_1  "
      "ids=(1,2,3)");
  ASSERT_TRUE(s.sim->wait_for_requests("placeOrder", 3));
  // Both cancels precede the new bracket, so a stale order is dealt with before fresh exposure is
  // added.
  EXPECT_EQ(s.order_requests(),
            (std::vector<std::string>{"reqOpenOrders", "cancelOrder 501", "cancelOrder 506",
                                      "placeOrder 1", "placeOrder 2", "placeOrder 3"}));
}

TEST(SignalFlow, SweepWithoutEndOfListWaitsThreeSecondsThenEnters) {
  Session s = start(options_with(1, 1100000.0));
  s.sim->set_open_orders_reply(sim::OpenOrdersReply::Never);
  s.send(R"({"contract": "MNQ", "position": 1, "price": 21050.25})");
  ASSERT_TRUE(s.sim->wait_for_requests("reqOpenOrders", 2));  // the start-up's, then the sweep's
  // Taken once the simulator has seen the query, slightly after the bridge began its own wait. The
  // pause after the cancel makes up for that delay: about 3.3 s are expected, and only 3.0 s are
  // required.
  const auto asked = steady_clock::now();
  // No end of list follows, yet order 77 must still be cancelled: what arrived before the timeout
  // counts.
  s.sim->send_fields(open_order_frame(s.sim->negotiated_version(), 77, "MNQ", "Submitted"));
  ASSERT_TRUE(s.sim->wait_for_requests("placeOrder", 3, 20s));
  const auto waited = steady_clock::now() - asked;
  // 3.0 s for the list that never ends, then 0.3 s after the one cancel.
  EXPECT_GE(waited, 3000ms);
  EXPECT_EQ(s.order_requests(),
            (std::vector<std::string>{"reqOpenOrders", "cancelOrder 77", "placeOrder 1",
                                      "placeOrder 2", "placeOrder 3"}));
  s.expect_log("Cancelled 1 stale order(s) for MNQ before new entry");
}

}  // namespace
}  // namespace quillon
