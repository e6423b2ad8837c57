// The soak's invariant checks on tiny hand-made records: each check holds on a clean record and
// fails, with an evidence line naming the fault, on the record that breaks it.
#include "soak/invariants.h"

#include <gtest/gtest.h>

#include <functional>

#include "gateway_sim/engine.h"

namespace quillon::soak {
namespace {

using namespace std::chrono;

// A Tuesday, three days before the March contract's expiry on Friday the 19th. New York is on
// daylight time, four hours behind UTC, and the cases' offsets rest on that: T0 + 6 hours is 20:00
// UTC, 16:00 in New York.
const UtcTime T0 = UtcTime{sys_days{year{2027} / 3 / 16}} + hours{14};  // 10:00 New York

// The default is the March 2027 contract. Checkpoints key their positions by symbol and expiry,
// "MNQ 20270319", so a test that passes another expiry here must change the key to match.
sim::SimContract mnq(const std::string& expiry = "20270319") {
  sim::SimContract c;
  c.symbol = "MNQ";
  c.expiry = expiry;
  return c;
}

// Builds a one-lot SELL of client 1, the client the executions below belong to by default. A
// nonzero parent makes it an exit of that entry's bracket.
sim::SimOrder order(long id, const std::string& type, sim::OrderPhase phase, long parent = 0) {
  sim::SimOrder o;
  o.order_id = id;
  o.client_id = 1;
  o.contract = mnq();
  o.action = "SELL";
  o.quantity = 1;
  o.order_type = type;
  o.phase = phase;
  o.parent_id = parent;
  return o;
}

// The execution id is derived from the order id, so order 2 gives "e2", which the expected
// evidence quotes. Two executions of one order built here would share an id and need separate ones
// set by hand.
sim::SimExecution execution(long order_id, const std::string& side, UtcTime at,
                            const std::string& expiry = "20270319") {
  sim::SimExecution e;
  e.exec_id = "e" + std::to_string(order_id);
  e.order_id = order_id;
  e.client_id = 1;
  e.contract = mnq(expiry);
  e.side = side;
  e.shares = 1;
  e.price = 21000;
  e.time = at;
  return e;
}

// The quantity is signed: a short is negative, and zero stands for a month that is listed but
// flat.
sim::Position held(double qty, const std::string& expiry = "20270319") {
  sim::Position p;
  p.contract = mnq(expiry);
  p.quantity = qty;
  return p;
}

// The side is always BUY, even where a case pairs the line with a SLD execution and expects a
// clean verdict. The order id is what ties a line to its execution.
std::string fill_line(long order_id) {
  return "{\"type\": \"fill\", \"ts\": \"x\", \"contract\": \"MNQ\", \"side\": \"BUY\", \"qty\": "
         "1, "
         "\"fill_price\": 21000.0, \"order_id\": " +
         std::to_string(order_id) + "}";
}

// The message goes into the JSON unescaped, so a quote or backslash in it would make the line
// invalid.
std::string status_line(const std::string& status, const std::string& message) {
  return "{\"type\": \"status\", \"status\": \"" + status + "\", \"message\": \"" + message + "\"}";
}

// A checkpoint with the bridge up and no positions or orders. The label matters, because the
// evidence of the month-figure check begins with it.
Checkpoint at_signal(long target) {
  Checkpoint cp;
  cp.at = T0;
  cp.label = "signal";
  cp.bridge_up = true;
  cp.target = target;
  return cp;
}

// Returns a reference into the caller's vector. The tests pass a temporary, so they copy the
// verdict or use it within the same expression; a reference kept longer would dangle. A name that
// matches nothing throws, so a misspelt invariant cannot pass unnoticed.
const Verdict& verdict(const std::vector<Verdict>& all, const std::string& name) {
  for (const auto& v : all) {
    if (v.name == name) return v;
  }
  throw std::runtime_error("no verdict " + name);
}

struct Case {
  const char* what;
  const char* invariant;
  std::function<void(Record&)> clean;  // a record that keeps the invariant
  std::function<void(Record&)> fault;  // applied after `clean`: breaks it
  const char* evidence;                // part of the first evidence line
};

// Each fault changes as little as it can of the record its clean step built, so the broken verdict
// comes from that change. The invariant's text must equal the verdict's name exactly, while the
// evidence need only occur within the first evidence line.
const Case CASES[] = {
    {"a stop working for a position that is gone", "no orphan orders",
     [](Record& r) {
       // Order 2 is an exit of order 1 and rests on the long March position. The fault leaves the
       // order working and sets the position to zero.
       Checkpoint cp = at_signal(1);
       cp.open_orders = {order(2, "STP", sim::OrderPhase::Working, 1)};
       cp.months["MNQ 20270319"] = held(1);
       r.checkpoints.push_back(cp);
     },
     [](Record& r) { r.checkpoints[0].months["MNQ 20270319"] = held(0); },
     "order 2 SELL 1 MNQ STP 202703 (Submitted) works with no MNQ 20270319 position"},
    {"two contracts held for a target of one, nothing said", "no position beyond the host's target",
     [](Record& r) {
       Checkpoint cp = at_signal(1);
       cp.months["MNQ 20270319"] = held(1);
       r.checkpoints.push_back(cp);
     },
     [](Record& r) { r.checkpoints[0].months["MNQ 20270319"] = held(2); },
     "target 1, broker holds MNQ 20270319=2"},
    {"a close sent to the next month nets to zero but holds two months",
     "no position beyond the host's target",
     [](Record& r) { r.checkpoints.push_back(at_signal(0)); },
     [](Record& r) {
       // -1 + 1 = 0 equals the target, so a check on the net quantity would see nothing wrong. The
       // months have to be looked at one by one.
       r.checkpoints[0].months["MNQ 20270319"] = held(-1);
       r.checkpoints[0].months["MNQ 20270618"] = held(1, "20270618");
     },
     "target 0, broker holds MNQ 20270319=-1 MNQ 20270618=1"},
    {"an execution made while the bridge was down never written",
     "every execution is one fill line",
     [](Record& r) {
       // The first number of a stdout line is the process that wrote it. Process 1 is the
       // restarted bridge, which reports order 2; the fault removes its line.
       r.executions = {execution(1, "BOT", T0), execution(2, "SLD", T0 + hours{1})};
       r.stdout_lines = {{0, T0, fill_line(1)}, {1, T0, fill_line(2)}};
     },
     [](Record& r) { r.stdout_lines.pop_back(); },
     "execution e2 of order 2 SLD 1 MNQ @ 21000.00 at 2027-03-16 15:00:00: 0 fill line(s)"},
    {"an execution written again after a restart", "every execution is one fill line",
     [](Record& r) {
       r.executions = {execution(1, "BOT", T0)};
       r.stdout_lines = {{0, T0, fill_line(1)}};
     },
     [](Record& r) {
       // The same fill from process 1: lines are counted across all processes, so one in each
       // makes two for a single execution.
       r.stdout_lines.push_back({1, T0, fill_line(1)});
     },
     "2 fill line(s) (process 0,1)"},
    {"the month's P&L forgotten by a restarted bridge", "realized_pnl_month is the broker's month",
     [](Record& r) {
       Checkpoint cp = at_signal(0);
       // The fault sets the figure to 0.00 and leaves it marked as known. A restarted bridge that
       // reports zero is therefore wrong, unlike one that reports null and explains it.
       cp.after_restart = true;
       cp.sim_realized = -108.98;
       cp.bridge_month_pnl = -108.98;
       cp.bridge_month_pnl_known = true;
       r.checkpoints.push_back(cp);
     },
     [](Record& r) { r.checkpoints[0].bridge_month_pnl = 0.0; },
     "signal after a restart: bridge 0.00, broker -108.98"},
    {"a refused stop the host never heard of", "every refusal and broker-side end on stdout",
     [](Record& r) {
       r.place_order_ids = {1, 2, 3};
       r.refused_order_ids = {2};  // 3: untransmitted, gone with its connection, no refusal
       r.orders = {order(1, "MKT", sim::OrderPhase::Filled)};
       r.stdout_lines = {{0, T0, status_line("error", "Order 2 BUY 1 MNQ STP refused by IB")}};
     },
     [](Record& r) {
       // "Order 12" contains the digit 2 but does not name order 2. Ids have to be matched as
       // whole numbers, not as substrings.
       r.stdout_lines = {{0, T0, status_line("error", "Order 12 refused")}};
     },
     "order 2 refused by the gateway (201, Inactive): no status error line names it"},
    {"an end-of-day exit that fired the next morning",
     "every end-of-day exit on its own day's close",
     [](Record& r) {
       // The condition, 19:59 UTC, is 15:59 in New York, and the exit's execution at T0 + 6 hours
       // comes one minute later, which is accepted. The fault moves it to T0 + 19 hours, 09:00 UTC
       // on the 17th.
       sim::SimOrder eod = order(3, "MKT", sim::OrderPhase::Filled, 1);
       eod.conditions = {{3, "a", {"1", "20270316-19:59:00"}}};
       r.orders = {order(1, "MKT", sim::OrderPhase::Filled), eod};
       r.executions = {execution(1, "BOT", T0), execution(3, "SLD", T0 + hours{6})};
     },
     [](Record& r) { r.executions[1].time = T0 + hours{19}; }, "not at its condition time"},
    {"an entry in a month that is not the front month",
     "entries in the front month, closes in the month they close",
     [](Record& r) { r.executions = {execution(1, "BOT", T0)}; },
     [](Record& r) { r.executions[0].contract = mnq("20270618"); },
     "opens a position outside the front month 202703"},
    {"a short closed in the next month after the roll",
     "entries in the front month, closes in the month they close",
     [](Record& r) {
       r.executions = {execution(1, "SLD", T0), execution(2, "BOT", T0 + hours{1})};
     },
     [](Record& r) {
       // June is the right month for an entry on this day, so the front-month rule alone would
       // accept the purchase. It is a fault because the March short of order 1 is still open and
       // the purchase leaves it so.
       r.executions[1].time = T0 + days{3};  // Friday 19 March: June is the front month
       r.executions[1].contract = mnq("20270618");
     },
     "(a close sent to another month)"},
    {"a short held into its month's final settlement",
     "entries in the front month, closes in the month they close",
     [](Record& r) { r.executions = {execution(1, "SLD", T0)}; },
     [](Record& r) {
       // The fields are the time, the contract month, the quantity still held and the host's
       // target. T0 + 3 days is 14:00 UTC on the 19th, the contract's expiry day.
       r.settlements = {{T0 + days{3}, "MNQ 20270319", -1, 0}};
     },
     "MNQ 20270319 -1 reached its final settlement at 2027-03-19 14:00:00 (host target 0)"},
    {"an exit that ended unseen, told by a status line naming it",
     "every execution is one fill line",
     [](Record& r) {
       r.orders = {order(1, "MKT", sim::OrderPhase::Filled),
                   order(2, "STP", sim::OrderPhase::Filled, 1)};
       r.executions = {execution(1, "BOT", T0), execution(2, "SLD", T0 + hours{1})};
       // Process 1 has no fill line for order 2, but its error line names the order and says how
       // it ended. That stands in for the missing fill line.
       r.stdout_lines = {{0, T0, fill_line(1)},
                         {1, T0 + days{1},
                          status_line("error",
                                      "MNQ stop (order 2) of bracket 1, SELL 1, ended while no "
                                      "bridge was connected and the gateway no longer lists its "
                                      "execution: position 1 -> 0")}};
     },
     [](Record& r) {
       // The line now names order 3, so it explains nothing about order 2, whose execution again
       // counts zero fill lines.
       r.stdout_lines[1].text = status_line("error",
                                            "MNQ stop (order 3) of bracket 1 ended "
                                            "while no bridge was connected");
     },
     "execution e2 of order 2 SLD 1 MNQ @ 21000.00 at 2027-03-16 15:00:00: 0 fill line(s)"},
    {"a null month figure nobody explained", "realized_pnl_month is the broker's month",
     [](Record& r) {
       Checkpoint cp = at_signal(0);
       cp.label = "evening";
       cp.sim_realized = -50.0;
       // Known is true while no figure is set: the bridge did report, and what it reported was
       // null. That is accepted here because an error line the host had already read says why.
       cp.bridge_month_pnl_known = true;
       // One line had been read by this checkpoint, so the line at index 0 counts as an
       // explanation the host had.
       cp.lines_seen = 1;
       r.checkpoints.push_back(cp);
       r.stdout_lines = {{1, T0 - hours{1},
                          status_line("error",
                                      "realized_pnl_month stays null until the month is over: "
                                      "the journal holds a fill no bridge saw")}};
     },
     [](Record& r) { r.stdout_lines.clear(); }, "evening: bridge null, broker -50.00"},
    {"a null month figure explained only in the month before",
     "realized_pnl_month is the broker's month",
     [](Record& r) {
       // The fault dates the explanation 20 days back, to 24 February. The checkpoint is in March,
       // and a reason given for one month does not excuse a null figure in the next.
       Checkpoint cp = at_signal(0);
       cp.label = "evening";
       cp.bridge_month_pnl_known = true;
       cp.lines_seen = 1;
       r.checkpoints.push_back(cp);
       r.stdout_lines = {{1, T0,
                          status_line("error",
                                      "realized_pnl_month is null until the "
                                      "month is over (the fill's P&L)")}};
     },
     [](Record& r) { r.stdout_lines[0].seen = T0 - days{20}; }, "evening: bridge null"},
    {"an order sent while the gateway had lost IB", "no order sent while the gateway has lost IB",
     [](Record& r) {
       // The two counts are the orders placed up to the loss and up to its end. Equal counts mean
       // none was sent in between; the fault's 4 - 3 gives the one order in the evidence.
       r.link_losses = {{T0, T0 + minutes{10}, 3, 3}};
     },
     [](Record& r) { r.link_losses[0].place_orders_after = 4; },
     "1 placeOrder(s) while IB was lost from 2027-03-16 14:00:00 to 2027-03-16 14:10:00"},
    {"a signal refused although the bridge said running", "a signal sent on running is taken",
     [](Record& r) {
       r.stdout_lines = {{0, T0, status_line("running", "Ready to trade.")}};
       r.signals = {{T0, 1, true, 1, "entry"}};
       // Refused while not running: not this check's business.
       r.signals.push_back({T0 + hours{1}, 1, false, 0, "close"});
       r.stdout_lines.push_back({0, T0 + hours{1},
                                 status_line("blocked",
                                             "Not connected to IB Gateway: signal "
                                             "for MNQ not sent")});
     },
     [](Record& r) { r.signals[1].line = 2; },
     "2027-03-16 14:00:00 entry target 1 sent on running: Not connected to IB Gateway"},
    {"prices that stopped without a line", "stopped prices said",
     [](Record& r) {
       // The line comes at once in the clean record and three minutes later in the broken one,
       // past the bound of two minutes.
       r.price_stops = {{T0, 0, true}, {T0 + hours{2}, 0, false}};  // the second: no bridge
       r.stdout_lines = {{0, T0,
                          status_line("error",
                                      "Prices for MNQ stopped (IB error 2103: Market "
                                      "data farm connection is broken:usfarm)")}};
     },
     [](Record& r) { r.stdout_lines[0].seen = T0 + minutes{3}; },
     "prices stopped at 2027-03-16 14:00:00: no line said so within 2 minutes"},
    {"a refused version the host never heard of", "stopped prices said",
     [](Record& r) {
       // A refused version is judged under the same invariant as stopped prices, but its evidence
       // has its own wording.
       r.version_refusals = {{T0, 0, true}};
       r.stdout_lines = {{0, T0,
                          status_line("error",
                                      "IB Gateway refused the reconnection (error 506: "
                                      "Unsupported version); the bridge tries again")}};
     },
     [](Record& r) { r.stdout_lines.clear(); },
     "gateway refused the bridge's version at 2027-03-16 14:00:00: no line said so"},
    {"a partial line at a process's end", "every stdout line whole JSON",
     [](Record& r) {
       r.stdout_lines = {{0, T0, status_line("connected", "ok")}};
     },
     [](Record& r) { r.stdout_fragments = {"{\"type\": \"fi"}; }, "process 0 ended inside a line"},
    {"the catalog's notice, then a failed fetch", "every stdout line whole JSON",
     [](Record& r) {
       // This notice is not JSON, yet it is accepted.
       r.stdout_lines = {{0, T0,
                          "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ['p114', "
                          "'n23']"},
                         {0, T0, status_line("connected", "ok")}};
     },
     [](Record& r) {
       // The same "[bridge]" prefix with another text is a fault: the exception covers the notice,
       // not whatever starts like it.
       r.stdout_lines[0].text = "[bridge] Could not fetch strategy catalog: connection refused";
     },
     "process 0 at 2027-03-16 14:00:00: [bridge] Could not fetch"},
    {"a night strategy's exit at 23:59 released by the step at midnight, then one of the next day",
     "every end-of-day exit on its own day's close",
     [](Record& r) {
       // Entry 19:05 New York on the 16th (23:05 UTC); its exit's condition 23:59 that day
       // (03:59 UTC on the 17th), executed by the price at midnight.
       sim::SimOrder eod = order(3, "MKT", sim::OrderPhase::Filled, 1);
       // The exit runs at T0 + 14 hours, 04:00 UTC on the 17th, which is midnight in New York. By
       // UTC date, entry and condition fall on different days; in New York both are on the 16th,
       // and that is the day that counts.
       eod.conditions = {{3, "a", {"1", "20270317-03:59:00"}}};
       r.orders = {order(1, "MKT", sim::OrderPhase::Filled), eod};
       r.executions = {execution(1, "BOT", T0 + hours{9} + minutes{5}),
                       execution(3, "SLD", T0 + hours{14})};
     },
     [](Record& r) {
       // The exit still follows its condition by one minute, 19:59 and then 20:00 UTC on the 17th,
       // so its timing is in order. What breaks the rule is that the condition lies a day after
       // the entry.
       r.orders[1].conditions = {{3, "a", {"1", "20270317-19:59:00"}}};
       r.executions[1].time = T0 + days{1} + hours{6};
     },
     "its condition is another day than its entry (2027-03-16 23:05:00)"},
    {"a closed process that exits 1", "every process closed by the host exits 0",
     [](Record& r) {
       // The second process was not closed by the host, so its exit code 137 is not held against
       // the bridge.
       r.ends = {{0, true, 0, T0}, {1, false, 137, T0}};
     },
     [](Record& r) { r.ends[0].exit_code = 1; }, "process 0 closed at 2027-03-16 14:00:00: exit 1"},
};

TEST(SoakInvariants, EachCheckHoldsOnACleanRecordAndNamesTheFaultOfABrokenOne) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    Record r;
    c.clean(r);
    const Verdict clean = verdict(check_invariants(r), c.invariant);
    EXPECT_TRUE(clean.held()) << (clean.evidence.empty() ? "" : clean.evidence.front());
    // A check that found nothing to examine would hold as well. Requiring at least one examined
    // item shows that the clean record really reaches the check.
    EXPECT_GT(clean.checks, 0);
    c.fault(r);
    const Verdict broken = verdict(check_invariants(r), c.invariant);
    // This must stop the test on failure, since the next line takes the front of the evidence,
    // which would be empty.
    ASSERT_FALSE(broken.held());
    EXPECT_NE(broken.evidence.front().find(c.evidence), std::string::npos)
        << broken.evidence.front();
  }
}

TEST(SoakInvariants, AStatusLineNamingTheSymbolExplainsAPositionBeyondTheTarget) {
  Record r;
  Checkpoint cp = at_signal(1);
  cp.months["MNQ 20270319"] = held(2);
  // The excuse is looked for among the lines from the one at which the target was set up to those
  // seen at the checkpoint: with 0 and 1, exactly the line at index 0.
  cp.target_line = 0;
  cp.lines_seen = 1;
  r.checkpoints.push_back(cp);
  r.stdout_lines = {{0, T0, status_line("error", "MNQ position 2 has no working stop")}};
  EXPECT_TRUE(verdict(check_invariants(r), "no position beyond the host's target").held());

  // Read only after the checkpoint: an excuse only when the host was not reading then.
  r.checkpoints[0].lines_seen = 0;
  EXPECT_FALSE(verdict(check_invariants(r), "no position beyond the host's target").held());
  // A host that is not reading cannot have seen a line still waiting for it, so the unread line
  // now counts as an excuse.
  r.checkpoints[0].host_reading = false;
  EXPECT_TRUE(verdict(check_invariants(r), "no position beyond the host's target").held());
}

// While the host does not read, the month figure it holds is that of its last read line: a
// restart's check waits for the next checkpoint at which it reads, and is made there.
TEST(SoakInvariants, AMonthFigureIsJudgedWhenTheHostReads) {
  Record r;
  Checkpoint paused = at_signal(0);
  paused.after_restart = true;
  paused.host_reading = false;
  paused.sim_realized = -142.42;
  paused.bridge_month_pnl = -18.68;  // the line of the loss is still in the pipe
  paused.bridge_month_pnl_known = true;
  // Same figures, but the host reads and the restart mark is gone. The evidence still says "after
  // a restart", so the check put off at the first checkpoint is the one made here, and it gives
  // one line of evidence, not two.
  Checkpoint read = paused;
  read.after_restart = false;
  read.host_reading = true;
  r.checkpoints = {paused, read};
  const Verdict stale = verdict(check_invariants(r), "realized_pnl_month is the broker's month");
  ASSERT_EQ(stale.evidence.size(), 1u);
  EXPECT_NE(stale.evidence[0].find("signal after a restart: bridge -18.68"), std::string::npos)
      << stale.evidence[0];
  r.checkpoints[1].bridge_month_pnl = -142.42;
  EXPECT_TRUE(verdict(check_invariants(r), "realized_pnl_month is the broker's month").held());
}

// The broker's month is the calendar month's own: what closed in February is not March's, an
// opening execution realizes nothing, and another client's executions are not this client's.
TEST(SoakInvariants, TheBrokersMonthCountsOnlyThisClientsClosesOfThatMonth) {
  const UtcTime march_first = UtcTime{sys_days{year{2027} / 3 / 1}};
  // Makes a closing execution by setting its realized P&L, the field that execution() leaves
  // alone.
  auto closing = [](long id, UtcTime at, double realized, int client = 1) {
    sim::SimExecution e = execution(id, "SLD", at);
    e.realized_pnl = realized;
    e.client_id = client;
    return e;
  };
  const std::vector<sim::SimExecution> executions = {
      closing(1, march_first - microseconds{1}, -50.0),  // February's last instant
      execution(2, "BOT", march_first),                  // opens: no realized P&L
      closing(3, march_first + hours{20}, 100.0),
      closing(4, march_first + hours{21}, 7.0, 2),  // another client
      closing(5, march_first + days{20}, 1000.0),   // after the moment judged
  };
  // The sum runs from the start of the judged moment's month up to and including that moment. One
  // microsecond before March it is February's -50; at midnight UTC the month starts again at 0;
  // ten days on it holds the 100 of order 3, but not the 1000 that comes on day 20.
  EXPECT_DOUBLE_EQ(broker_month_realized(executions, 1, march_first - microseconds{1}), -50.0);
  EXPECT_DOUBLE_EQ(broker_month_realized(executions, 1, march_first), 0.0);
  EXPECT_DOUBLE_EQ(broker_month_realized(executions, 1, march_first + days{10}), 100.0);
  EXPECT_DOUBLE_EQ(broker_month_realized(executions, 2, march_first + days{10}), 7.0);
}

// A host that does not read when the prices stop hears of it when it reads again: the bound runs
// from then, not from the notice.
TEST(SoakInvariants, StoppedPricesAreJudgedFromWhenTheHostReadsAgain) {
  Record r;
  // The last field says whether the host was reading when the prices stopped. It was not, and the
  // first line it reads, an hour later, is the notice itself, so no time counts as lost.
  r.price_stops = {{T0, 0, true, false}};
  r.stdout_lines = {{0, T0 + hours{1},
                     status_line("error",
                                 "Prices for MNQ stopped (IB error 2103: Market data "
                                 "farm connection is broken:usfarm)")}};
  EXPECT_TRUE(verdict(check_invariants(r), "stopped prices said").held());
  r.price_stops[0].host_reading = true;
  EXPECT_FALSE(verdict(check_invariants(r), "stopped prices said").held());
  // Read again at once, but the line only later: still too late.
  r.price_stops[0].host_reading = false;
  // Inserted in front to keep the lines in the order they were seen. The fill read at five minutes
  // shows the host reading again, so the two minutes run from there, and the notice at one hour is
  // 55 minutes behind it.
  r.stdout_lines.insert(r.stdout_lines.begin(), {0, T0 + minutes{5}, fill_line(1)});
  EXPECT_FALSE(verdict(check_invariants(r), "stopped prices said").held());
}

// A limit reached or a halt between the signal and its handling is the trading state's refusal,
// said by its own line: not a signal refused on running.
TEST(SoakInvariants, ASignalRefusedAfterTheTradingStateChangedIsNoFault) {
  Record r;
  r.stdout_lines = {{0, T0, status_line("running", "Ready to trade.")},
                    {0, T0,
                     status_line("running",
                                 "Trading reducing (daily P&L -160.00 USD is at or below "
                                 "-MAX_DAILY_LOSS=150.0 until 18:00 New York): only signals that "
                                 "bring a position toward zero are taken")},
                    {0, T0,
                     status_line("blocked",
                                 "Trading reducing (...): target 1 for MNQ from 0 does not bring "
                                 "the position toward zero; signal for MNQ not sent")}};
  // The signal was sent after the first line, so the change of trading state and the refusal both
  // count as coming after it.
  r.signals = {{T0, 1, true, 1, "entry"}};
  EXPECT_TRUE(verdict(check_invariants(r), "a signal sent on running is taken").held());
  // The refusal itself still mentions the reduced trading, but that is not enough: without the
  // separate line that announced the change, it counts as a signal refused on running.
  r.stdout_lines.erase(r.stdout_lines.begin() + 1);
  EXPECT_FALSE(verdict(check_invariants(r), "a signal sent on running is taken").held());
}

// Another client's fill moves the account's position: after it closed the bridge's March short,
// a long opened in June after the roll is an entry, not a close sent to another month.
TEST(SoakInvariants, AnotherClientsFillMovesTheBookTheMonthsAreJudgedBy) {
  Record r;
  sim::SimExecution other = execution(9, "BOT", T0 + hours{1});
  other.client_id = 99;
  // The book goes to -1 in March, back to 0 by the other client's purchase, then to +1 in June.
  // With March flat, the June purchase opens a position, and June is the front month by then.
  r.executions = {execution(1, "SLD", T0), other, execution(2, "BOT", T0 + days{3}, "20270618")};
  const std::string name = "entries in the front month, closes in the month they close";
  const Verdict with_other = verdict(check_invariants(r), name);
  EXPECT_TRUE(with_other.held()) << with_other.evidence.front();
  EXPECT_EQ(with_other.checks, 2);  // this client's executions only
  // Without the other client's purchase March stays at -1, so the same June purchase is now judged
  // as a close sent to the wrong month.
  r.executions.erase(r.executions.begin() + 1);
  const Verdict without = verdict(check_invariants(r), name);
  ASSERT_FALSE(without.held());
  EXPECT_NE(without.evidence.front().find("a close sent to another month"), std::string::npos);
}

}  // namespace
}  // namespace quillon::soak
