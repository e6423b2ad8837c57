// Conformance of the simulator with the reference client: tests/conformance/sim_oracle.js runs
// @stoqey/ib (a black box) against the simulator at server versions 176 and 193 through a
// recording proxy. The reference client must decode every message to the values the simulator
// meant, and the simulator's request log must hold exactly the frames the reference client wrote,
// with the bracket's fields named as sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"
#include "host/json.h"

namespace quillon::json {
// Readable failure messages for JSON values.
inline void PrintTo(const Value& v, std::ostream* os) {
  *os << write(v);
}
}  // namespace quillon::json

namespace quillon::sim {
namespace {

using json::Value;
using namespace std::chrono_literals;

// The status stays at -1 when the process could not be started, so a failed start can't pass for a
// clean exit. The output keeps the raw text beside the parsed lines because the test prints it
// when the session goes wrong.
struct OracleRun {
  std::vector<Value> lines;
  std::string output;
  int status = -1;
};

// Blocks until the child closes its standard output and exits, so the caller needs a second thread
// for anything that must happen to the simulator while the client is connected.
OracleRun run_oracle(int port) {
  OracleRun run;
  const std::string cmd = std::string("node ") + QUILLON_SOURCE_DIR +
                          "/tests/conformance/sim_oracle.js " + std::to_string(port);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return run;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  // This is the wait status of the shell, not a plain exit code. Comparing it with 0 is sound, as
  // 0 means a normal exit with code 0, but any other value would have to be decoded first.
  run.status = ::pclose(p);
  std::size_t start = 0;
  while (start < run.output.size()) {
    std::size_t end = run.output.find('\n', start);
    // A last line without a newline is taken up to the end of the output. The step past `end` then
    // puts `start` beyond the size, which ends the loop.
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(start, end - start);
    if (!line.empty()) {
      try {
        run.lines.push_back(json::parse(line));
      } catch (const json::ParseError&) {
        // Text that is not JSON, such as a stray console message, is kept as a string value.
        // Oracle skips it because it is not an array.
        run.lines.push_back(Value(line));
      }
    }
    start = end + 1;
  }
  return run;
}

// Member path "a.b.0" inside a JSON value; null when absent.
Value at(const Value& v, const std::string& path) {
  const Value* cur = &v;
  std::size_t start = 0;
  // The loop is left through the break after the last key or through a return on a missing member.
  // For "conditions.0.time" it looks up "conditions", takes element 0 of that array, then looks up
  // "time" and breaks, as no further dot was found.
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    const std::string key =
        path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (cur->is_array()) {
      // A key that meets an array must be a decimal index: std::stoul throws on anything else. An
      // index past the end gives null, like a missing member.
      const std::size_t i = std::stoul(key);
      if (i >= cur->as_array().size()) return Value();
      cur = &cur->as_array()[i];
    } else {
      cur = cur->find(key);
      if (cur == nullptr) return Value();
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return *cur;
}

// A JSON text may hold a price as 20570 or as 21050.25, so integers and reals are both accepted.
// Anything else records a failure without stopping the test, and that also happens inside the
// event filters. A filter should therefore test the name or status first where an argument may not
// be a number.
double num(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_real()) return v.as_real();
  ADD_FAILURE() << "not a number: " << json::write(v);
  return -1;
}

// Splits the client's output by the first element of each line: "event" rows are decoded callbacks
// and "sent" rows are the frames it wrote. Other rows are ignored. Both lists keep the order of
// the output, which the checks on first and last events and the frame comparison depend on.
class Oracle {
 public:
  explicit Oracle(const OracleRun& run) {
    for (const auto& l : run.lines) {
      if (!l.is_array() || l.as_array().empty()) continue;
      const auto& a = l.as_array();
      // The tag is dropped, so the callback's name sits at index 0 of a stored event and its
      // arguments follow.
      if (a[0] == Value("event")) events_.emplace_back(a.begin() + 1, a.end());
      if (a[0] == Value("sent")) {
        std::vector<std::string> fields;
        for (auto it = a.begin() + 1; it != a.end(); ++it) fields.push_back(it->as_string());
        sent_.push_back(fields);
      }
    }
  }
  // Callback arguments (without the name) of every event `name` whose args satisfy `pred`.
  std::vector<json::Array> all(
      const std::string& name, const std::function<bool(const json::Array&)>& pred =
                                   [](const json::Array&) { return true; }) const {
    std::vector<json::Array> hits;
    for (const auto& e : events_) {
      // The name is cut off before the filter sees the row, so index 0 in a filter and in a result
      // is the callback's first argument.
      json::Array args(e.begin() + 1, e.end());
      if (e[0] == Value(name) && pred(args)) hits.push_back(args);
    }
    return hits;
  }
  json::Array one(
      const std::string& name, const std::function<bool(const json::Array&)>& pred =
                                   [](const json::Array&) { return true; }) const {
    auto hits = all(name, pred);
    // A missing event is a failure that doesn't stop the test. The caller then gets twelve null
    // values, so that the fixed indices used below, up to 8, stay within the array.
    EXPECT_FALSE(hits.empty()) << "no " << name << " event as expected";
    return hits.empty() ? json::Array(12) : hits.front();
  }
  const std::vector<std::vector<std::string>>& sent() const { return sent_; }

 private:
  std::vector<json::Array> events_;
  std::vector<std::vector<std::string>> sent_;
};

class SimConformance : public ::testing::TestWithParam<int> {};

// Plays one whole session and checks it afterwards from both ends: the callbacks the client
// decoded against the simulator's own executions, and the frames it wrote against the request log.
// The later checks depend on the ids, prices and times set up here.
TEST_P(SimConformance, ReferenceClientDecodesWhatTheSimulatorMeant) {
  const int version = GetParam();
  SimOptions o;
  o.server_version = version;
  o.first_order_id = 1001;
  // The entry's execution time is checked against this clock further down, so the two must be
  // changed together.
  o.clock = parse_tws_time("20250715-15:00:00");
  GatewaySim sim(o);
  const int port = sim.start();
  // The price is set before the client connects, and the entry's market order is expected to fill
  // at exactly this value.
  sim.push_tick("MNQ", 21050.25);
  // The buy and the sell have the same size, in keeping with the flat start checked below. Their
  // times lie on either side of the client's filter time, midnight on the 15th, so only the second
  // may be listed.
  sim.add_execution("MNQ", "BUY", 2, 21000.0, *parse_tws_time("20250714-16:00:00"));
  sim.add_execution("MNQ", "SELL", 2, 21010.5, *parse_tws_time("20250715-10:00:00"), 20.26);

  OracleRun run;
  // Only this thread writes `run`, and the test reads it after the join, so no lock is needed.
  std::thread node([&] { run = run_oracle(port); });
  // The stop exit triggers once the price crosses it, after the reference client's last query.
  const bool queried = sim.wait_for_requests("reqExecutions", 1, 60s);
  if (queried) sim.push_tick("MNQ", 20570.0);
  // The join must come before the fatal assertions. They return from the test, and destroying a
  // thread that is still joinable would terminate the whole process.
  node.join();
  ASSERT_TRUE(queried) << run.output;
  ASSERT_EQ(run.status, 0) << "the reference client did not complete its session:\n" << run.output;
  const Oracle got(run);
  const auto execs = sim.executions();
  // Fatal because the two references below index elements 2 and 3. They point into the local
  // `execs`, which must outlive them.
  ASSERT_EQ(execs.size(), 4u);  // two set up, the entry, the stop
  const SimExecution& entry = execs[2];
  const SimExecution& stop = execs[3];

  // Session start.
  EXPECT_EQ(got.one("managedAccounts")[0], Value("DU1234567"));
  EXPECT_EQ(num(got.one("nextValidId")[0]), 1001);

  // Account download, then the account after each fill.
  auto netliq = got.all("updateAccountValue",
                        [](const json::Array& a) { return a[0] == Value("NetLiquidation"); });
  ASSERT_GE(netliq.size(), 3u);
  EXPECT_EQ(netliq[0], (json::Array{"NetLiquidation", "1100000.00", "USD", "DU1234567"}));
  EXPECT_EQ(got.one("accountDownloadEnd")[0], Value("DU1234567"));
  // One for the download and one for each of the two fills, the entry's and the stop's.
  EXPECT_EQ(got.all("updateAccountTime").size(), 3u);
  // Argument 1 is the position's size, so 1 picks the state after the entry and 0, further down,
  // the state after the stop.
  const auto long_pos =
      got.one("updatePortfolio", [](const json::Array& a) { return num(a[1]) == 1; });
  EXPECT_EQ(at(long_pos[0], "symbol"), Value("MNQ"));
  EXPECT_EQ(at(long_pos[0], "localSymbol"), Value("MNQM6"));
  EXPECT_EQ(at(long_pos[0], "lastTradeDateOrContractMonth"), Value("20260619"));  // third Friday
  EXPECT_EQ(num(long_pos[2]), 21050.25);                                          // market price
  EXPECT_EQ(num(long_pos[3]), 42100.5);                                           // market value
  // The contract's multiplier is 2, so the 0.62 commission adds 0.31 points to the price:
  // (21050.25 + 0.31) * 2 = 42101.12.
  EXPECT_EQ(num(long_pos[4]), (21050.25 + 0.31) * 2);  // average cost, commission included
  // Comes to about -0.62, the commission alone, as the price has not moved. The comparison is
  // exact, so the expected value is built from the same terms; a rounded literal could differ in
  // its last bits.
  EXPECT_EQ(num(long_pos[5]), (21050.25 - (21050.25 + 0.31)) * 2);  // unrealized
  const auto flat = got.one("updatePortfolio", [](const json::Array& a) { return num(a[1]) == 0; });
  EXPECT_EQ(num(flat[6]), stop.realized_pnl);

  // Real-time P&L: flat at first, then the realized loss once the stop filled.
  const auto pnl = got.all("pnl");
  ASSERT_GE(pnl.size(), 3u);
  EXPECT_EQ(pnl.front(), (json::Array{9001, 0, 0, 0}));
  EXPECT_EQ(num(pnl.back()[3]), stop.realized_pnl);

  // Market data.
  const auto params = got.one("tickReqParams");
  EXPECT_EQ(num(params[0]), 9002);
  EXPECT_EQ(params[2], Value("9c0001"));
  EXPECT_EQ(got.one("marketDataType"), (json::Array{9002, 3}));
  // An account without live CME data: delayed last prices (68) and delayed volume (74).
  auto last = got.all("tickPrice", [](const json::Array& a) { return num(a[1]) == 68; });
  // One price for the tick pushed before the session and one for the tick that sets off the stop.
  // The count is fatal because both elements are indexed next.
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(num(last[0][2]), 21050.25);
  EXPECT_EQ(num(last[1][2]), 20570.0);
  EXPECT_FALSE(got.all("tickSize", [](const json::Array& a) { return num(a[1]) == 74; }).empty());

  // The entry's fill as the reference client reads it.
  const auto fill = got.one("execDetails", [](const json::Array& a) {
    return num(a[0]) == -1 && num(at(a[2], "orderId")) == 1001;
  });
  EXPECT_EQ(at(fill[1], "symbol"), Value("MNQ"));
  EXPECT_EQ(at(fill[2], "execId"), Value(entry.exec_id));
  EXPECT_EQ(at(fill[2], "side"), Value("BOT"));
  EXPECT_EQ(num(at(fill[2], "shares")), 1);
  EXPECT_EQ(num(at(fill[2], "price")), 21050.25);
  EXPECT_EQ(num(at(fill[2], "permId")), static_cast<double>(entry.perm_id));
  EXPECT_EQ(num(at(fill[2], "clientId")), 7);
  EXPECT_EQ(at(fill[2], "acctNumber"), Value("DU1234567"));
  EXPECT_EQ(at(fill[2], "time"), Value("20250715 15:00:00 UTC"));
  const auto opening = got.one("commissionReport", [&](const json::Array& a) {
    return at(a[0], "execId") == Value(entry.exec_id);
  });
  EXPECT_EQ(num(at(opening[0], "commission")), 0.62);
  EXPECT_EQ(at(opening[0], "currency"), Value("USD"));
  EXPECT_TRUE(at(opening[0], "realizedPNL").is_null());  // not available on an opening fill
  const auto closing = got.one("commissionReport", [&](const json::Array& a) {
    return at(a[0], "execId") == Value(stop.exec_id);
  });
  EXPECT_EQ(num(at(closing[0], "realizedPNL")), stop.realized_pnl);
  // The stop fills at the price that crossed it, 20570.0, and not at its trigger of 20576.25.
  EXPECT_EQ(stop.price, 20570.0);
  // Worked through: 20570.0 - 21050.56 = -480.56 points, times 2 is -961.12, less the closing
  // commission of 0.62 gives -961.74. The entry's commission is already inside the average cost.
  EXPECT_DOUBLE_EQ(stop.realized_pnl, (20570.0 - (21050.25 + 0.31)) * 2 - 0.62);

  // Order statuses.
  const auto filled = got.one("orderStatus", [](const json::Array& a) {
    return num(a[0]) == 1001 && a[1] == Value("Filled");
  });
  EXPECT_EQ(num(filled[2]), 1);  // filled
  EXPECT_EQ(num(filled[3]), 0);  // remaining
  EXPECT_EQ(num(filled[4]), 21050.25);
  // Argument 4 is the average fill price and argument 7 the last fill price. They agree because
  // the order filled in one piece.
  EXPECT_EQ(num(filled[7]), 21050.25);
  EXPECT_EQ(num(filled[8]), 7);
  const auto stop_working = got.one("orderStatus", [](const json::Array& a) {
    return num(a[0]) == 1002 && a[1] == Value("Submitted");
  });
  EXPECT_EQ(num(stop_working[6]), 1001);  // parentId
  // The returned row is dropped on purpose: one() itself records the failure when no such event
  // came.
  got.one("orderStatus",
          [](const json::Array& a) { return num(a[0]) == 1003 && a[1] == Value("Cancelled"); });
  got.one("error", [](const json::Array& a) { return num(a[1]) == 202 && num(a[2]) == 1003; });
  // The client asks to cancel 4242, an id that none of its three orders uses, and must get this
  // error for it.
  got.one("error", [](const json::Array& a) { return num(a[1]) == 10147 && num(a[2]) == 4242; });

  // Open orders: the working stop and the pending end-of-day exit, in full.
  const auto stp = got.one("openOrder", [](const json::Array& a) {
    return num(a[0]) == 1002 && at(a[3], "status") == Value("Submitted");
  });
  EXPECT_EQ(at(stp[1], "symbol"), Value("MNQ"));
  EXPECT_EQ(at(stp[2], "orderType"), Value("STP"));
  EXPECT_EQ(at(stp[2], "action"), Value("SELL"));
  EXPECT_EQ(num(at(stp[2], "auxPrice")), 20576.25);
  EXPECT_EQ(at(stp[2], "tif"), Value("GTC"));
  EXPECT_EQ(num(at(stp[2], "parentId")), 1001);
  EXPECT_EQ(at(stp[2], "ocaGroup"), Value("aq_MNQ_1001"));
  EXPECT_EQ(num(at(stp[2], "ocaType")), 1);
  EXPECT_EQ(at(stp[2], "outsideRth"), Value(true));
  const auto eod = got.one("openOrder", [](const json::Array& a) {
    return num(a[0]) == 1003 && at(a[3], "status") == Value("PreSubmitted");
  });
  EXPECT_EQ(at(eod[2], "orderType"), Value("MKT"));
  // Type 3 is the time condition. The order is held back until the time below, 19:59 UTC, which is
  // 15:59 in New York in July.
  EXPECT_EQ(num(at(eod[2], "conditions.0.type")), 3);
  EXPECT_EQ(at(eod[2], "conditions.0.time"), Value("20250715-19:59:00"));
  EXPECT_EQ(at(eod[2], "conditions.0.isMore"), Value(true));
  EXPECT_GE(got.all("openOrderEnd").size(), 1u);

  // Executions since the filter time: the set-up one of the 15th and the entry, not the 14th's.
  const auto listed =
      got.all("execDetails", [](const json::Array& a) { return num(a[0]) == 9003; });
  // The stop's fill is absent because the price that triggers it is pushed only after the query
  // has reached the simulator.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(at(listed[0][2], "execId"), Value(execs[1].exec_id));
  EXPECT_EQ(at(listed[1][2], "execId"), Value(entry.exec_id));
  EXPECT_EQ(got.one("execDetailsEnd"), (json::Array{9003}));
  const auto listed_report = got.one("commissionReport", [&](const json::Array& a) {
    return at(a[0], "execId") == Value(execs[1].exec_id);
  });
  EXPECT_EQ(num(at(listed_report[0], "realizedPNL")), 20.26);

  // The request log holds exactly what the reference client wrote, frame by frame.
  const auto log = sim.requests();
  // Fatal, since the loop uses one index for both lists.
  ASSERT_EQ(log.size(), got.sent().size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    // Compares every field as text, empty ones included. The empty error on the next line shows
    // that the decoder's layout for this version also fitted the frame.
    EXPECT_EQ(log[i].raw, got.sent()[i]) << log[i].name;
    EXPECT_EQ(log[i].error, "") << log[i].to_string();
  }
  const auto orders = sim.requests("placeOrder");
  ASSERT_EQ(orders.size(), 3u);
  // The end-of-day order is three fields longer at version 193 than at 176.
  EXPECT_EQ(orders[2].raw.size(), version >= 193 ? 124u : 121u);
  // Index into the logged placeOrder requests, field name and expected text. Index 0 is the entry,
  // 1 the stop and 2 the end-of-day exit.
  struct Expect {
    std::size_t i;
    const char* key;
    const char* value;
  };
  // The first row spells out the type so that the compiler can deduce the list; the other rows
  // convert to it. The transmit values 0, 0, 1 are how a bracket is sent: the first two orders are
  // held until the last one releases the group.
  for (const Expect& e : {Expect{0, "orderId", "1001"},
                          {0, "action", "BUY"},
                          {0, "orderType", "MKT"},
                          {0, "totalQuantity", "1"},
                          {0, "tif", "DAY"},
                          {0, "transmit", "0"},
                          {0, "symbol", "MNQ"},
                          {0, "secType", "FUT"},
                          {0, "lastTradeDateOrContractMonth", "202606"},
                          {0, "exchange", "CME"},
                          {0, "multiplier", "2"},
                          {0, "eTradeOnly", "0"},
                          {0, "firmQuoteOnly", "0"},
                          {1, "orderType", "STP"},
                          {1, "auxPrice", "20576.25"},
                          {1, "tif", "GTC"},
                          {1, "outsideRth", "1"},
                          {1, "parentId", "1001"},
                          {1, "ocaGroup", "aq_MNQ_1001"},
                          {1, "ocaType", "1"},
                          {1, "transmit", "0"},
                          {2, "orderType", "MKT"},
                          {2, "parentId", "1001"},
                          {2, "transmit", "1"},
                          {2, "conditions.count", "1"},
                          {2, "conditions.0.type", "3"},
                          {2, "conditions.0.conjunction", "a"},
                          {2, "conditions.0.isMore", "1"},
                          {2, "conditions.0.time", "20250715-19:59:00"},
                          {2, "conditionsIgnoreRth", "0"}}) {
    EXPECT_EQ(orders[e.i].field(e.key), e.value) << "order " << e.i << " " << e.key;
  }
  // at() throws when the request was never logged, which fails the test instead of reading past
  // the end.
  const auto filter = sim.requests("reqExecutions").at(0);
  EXPECT_EQ(filter.field("clientId"), "7");
  EXPECT_EQ(filter.field("time"), "20250715-00:00:00");
  EXPECT_EQ(sim.requests("reqMktData").at(0).field("symbol"), "MNQ");
  EXPECT_EQ(sim.requests("reqMarketDataType").at(0).field("marketDataType"), "3");
  EXPECT_EQ(sim.requests("cancelOrder").at(0).field("orderId"), "4242");
}

// A version added here also needs a look at the placeOrder length check above, which knows only
// two sizes.
INSTANTIATE_TEST_SUITE_P(Versions, SimConformance, ::testing::Values(176, 193));

}  // namespace
}  // namespace quillon::sim
