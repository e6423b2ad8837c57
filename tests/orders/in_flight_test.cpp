// The in-flight rule as event sequences: which reports, in which order, let the reported position
// count again. E = execDetails, S = orderStatus, P = a portfolio update, X = an error report. The
// reports go through the order registry, whose records the in-flight view reads. Unless a case
// says otherwise, order 1001 buys 2 of MNQ from flat (target 2), its size not known to the records
// (0: it then ends only by its status or an error).
#include "orders/in_flight.h"
#include "orders/order_registry.h"
#include "orders/order_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace quillon {
namespace {

// The registry as the trader feeds it: an order placed, then sent.
struct Flight {
  OrderRegistry r;
  // An order that moves `sym` from `reported` toward `target`; `quantity` its size.
  void on_sent(const std::string& sym, std::int64_t reported, std::int64_t target, long id,
               bool buy, std::int64_t quantity = 0) {
    r.placed({id, sym, buy ? Side::Buy : Side::Sell, quantity, OrderKind::Market,
              BracketRole::Single, 0, true, ""});
    r.on_sent(id, reported, target);
  }
  // A bracket exit: the stop, or with `transmits` the end-of-day exit that ends the chain.
  void on_exit_sent(const std::string& sym, long id, bool buy, bool transmits = false) {
    r.placed({id, sym, buy ? Side::Buy : Side::Sell, 2,
              transmits ? OrderKind::Market : OrderKind::Stop,
              transmits ? BracketRole::EndOfDay : BracketRole::Stop, 0, transmits, ""});
    r.on_sent(id, std::nullopt, 0);
  }
  std::optional<std::int64_t> target(const std::string& sym) const { return r.target(sym); }
  bool tracks(long id) const { return r.tracks(id); }
  void on_order_status(long id, const std::string& status, double filled) {
    r.on_status(id, reported_status(status), status, filled);
  }
  void on_portfolio(const std::string& sym, std::int64_t position) {
    r.on_portfolio(sym, position);
  }
  void begin_check() { r.begin_check(); }
  void on_listed(long id) { r.on_listed(id); }
  std::vector<long> end_check() { return r.end_check(); }
};

// "E 1001 2" | "E 1001 2 exec-a" (with its execId) | "S 1001 Filled 2" | "P 2" (MNQ) |
// "X 1001 201"
void apply(Flight& f, const std::string& event) {
  std::istringstream in(event);
  char kind = 0;
  in >> kind;
  long id = 0;
  if (kind == 'E') {
    double shares = 0;
    std::string exec_id;
    in >> id >> shares >> exec_id;
    f.r.on_execution(id, shares, exec_id);
  } else if (kind == 'S') {
    std::string status;
    double filled = 0;
    in >> id >> status >> filled;
    f.on_order_status(id, status, filled);
  } else if (kind == 'P') {
    std::int64_t position = 0;
    in >> position;
    f.on_portfolio("MNQ", position);
  } else if (kind == 'X') {
    int code = 0;
    in >> id >> code;
    f.r.on_error(id, code, "reported");
  }
}

std::string joined(const std::vector<std::string>& events) {
  std::string out;
  for (const auto& e : events) out += "[" + e + "] ";
  return out;
}

TEST(InFlight, TheTargetCountsUntilTheReportsAreIn) {
  const std::optional<std::int64_t> settled;
  const struct {
    const char* what;
    std::vector<std::string> events;
    std::optional<std::int64_t> compared;  // the in-flight target afterwards, or settled
  } cases[] = {
      {"nothing reported yet", {}, 2},
      {"filled, portfolio not yet", {"E 1001 2", "S 1001 Filled 2"}, 2},
      // Equal to the report while it shows the target; the record waits for the order's end.
      {"a portfolio update showing the target", {"P 2"}, 2},
      {"a stale portfolio update changes nothing", {"P 0"}, 2},
      {"filled after a stale update: waits for the next one",
       {"P 0", "E 1001 2", "S 1001 Filled 2"},
       2},
      {"... which may come late", {"P 0", "E 1001 2", "S 1001 Filled 2", "P 2"}, settled},
      {"rejected without executing", {"S 1001 Inactive 0"}, settled},
      {"cancelled without executing", {"S 1001 Cancelled 0"}, settled},
      {"refused by an error", {"X 1001 201"}, settled},
      {"never sent: not connected", {"X 1001 504"}, settled},
      {"a warning does not end it", {"X 1001 399"}, 2},
      {"working orders are not ended", {"S 1001 Submitted 0", "S 1001 PreSubmitted 0"}, 2},
      {"half filled, the rest cancelled, then the portfolio",
       {"E 1001 1", "S 1001 Cancelled 1", "P 1"},
       settled},
      {"half filled while still working", {"E 1001 1", "P 1"}, 2},
      {"half filled, cancelled, the portfolio still from before", {"S 1001 Cancelled 1", "P 0"}, 2},
      {"reports of other orders are ignored", {"S 999 Filled 2", "X 999 201", "E 999 2"}, 2},
  };
  for (const auto& c : cases) {
    Flight f;
    f.on_sent("MNQ", 0, 2, 1001, true);
    for (const auto& e : c.events) apply(f, e);
    EXPECT_EQ(f.target("MNQ"), c.compared) << c.what;
    EXPECT_EQ(f.tracks(1001), c.compared.has_value()) << c.what;
    EXPECT_EQ(f.target("MES"), std::nullopt);
  }
}

TEST(InFlight, TheOrderOfTheReportsDoesNotMatter) {
  // A whole fill, and half a fill with the rest cancelled: every order of the three reports ends
  // the same way, the portfolio update arriving before the execution reports included.
  for (std::vector<std::string> events :
       {std::vector<std::string>{"E 1001 2", "P 2", "S 1001 Filled 2"},
        std::vector<std::string>{"E 1001 1", "P 1", "S 1001 Cancelled 1"}}) {
    std::sort(events.begin(), events.end());
    do {
      Flight f;
      f.on_sent("MNQ", 0, 2, 1001, true);
      for (const auto& e : events) apply(f, e);
      EXPECT_EQ(f.target("MNQ"), std::nullopt) << joined(events);
    } while (std::next_permutation(events.begin(), events.end()));
  }
}

TEST(InFlight, ALatePortfolioUpdateFromBeforeTheLastOrderSettlesNothing) {
  Flight f;
  f.on_sent("MNQ", 0, 2, 1001, true);  // bracket entry from flat
  apply(f, "E 1001 2");
  apply(f, "S 1001 Filled 2");
  f.on_sent("MNQ", 0, -2, 1004, false);  // reversal: sell 4
  apply(f, "E 1004 4");
  apply(f, "S 1004 Filled 4");
  apply(f, "P 2");  // the entry's position, delivered late
  EXPECT_EQ(f.target("MNQ"), -2);
  apply(f, "P -2");
  EXPECT_EQ(f.target("MNQ"), std::nullopt);
}

TEST(InFlight, OrdersThatEndWithoutExecutingLeaveThePositionAsReported) {
  Flight f;
  f.on_sent("MNQ", 0, 2, 1001, true);
  f.on_sent("MNQ", 0, -2, 1004, false);
  EXPECT_EQ(f.target("MNQ"), -2);
  apply(f, "E 1001 2");
  apply(f, "S 1001 Filled 2");
  apply(f, "X 1004 201");          // the reversal is refused
  EXPECT_EQ(f.target("MNQ"), -2);  // the entry's fill is not reported in a position yet
  apply(f, "P 2");                 // 0 + 2 - 0: where the two orders leave it
  EXPECT_EQ(f.target("MNQ"), std::nullopt);
  EXPECT_FALSE(f.tracks(1001));
  EXPECT_FALSE(f.tracks(1004));
}

TEST(InFlight, AStalePositionThatEqualsTheTargetSettlesNothing) {
  Flight f;
  f.on_sent("MNQ", 0, 2, 1001, true);  // entry from flat, filled
  apply(f, "S 1001 Filled 2");
  f.on_sent("MNQ", 0, -2, 1004, false);  // reversal, filled
  apply(f, "S 1004 Filled 4");
  f.on_sent("MNQ", 0, 2, 1005, true);  // and back, not sent yet
  f.on_sent("MNQ", 0, -2, 1006, false);
  apply(f, "P -2");  // the position after 1004, while 1005 and 1006 are still out
  EXPECT_EQ(f.target("MNQ"), -2);
  apply(f, "S 1005 Filled 4");
  apply(f, "S 1006 Filled 4");
  // 0 + 2 - 4 + 4 - 4 is -2, yet that update showed the position after 1004 only: the updates
  // of 1005 (long 2, stale once 1006 filled) and 1006 are still to come.
  EXPECT_EQ(f.target("MNQ"), -2);
  apply(f, "P 2");
  EXPECT_EQ(f.target("MNQ"), -2);
  apply(f, "P -2");
  EXPECT_EQ(f.target("MNQ"), std::nullopt);
}

// A gateway may send the position update before the execution it shows: taken in once that
// execution is reported. One that predates every execution shows none of them.
TEST(InFlight, AnUpdateBeforeItsExecutionShowsItOnceItIsReported) {
  Flight f;
  f.on_sent("MNQ", 2, -2, 1004, false);
  apply(f, "P 2");   // before anything executed: the position before the flip
  apply(f, "P -2");  // the flip's, ahead of its execution
  apply(f, "S 1004 Filled 4");
  EXPECT_EQ(f.target("MNQ"), std::nullopt);
  Flight g;
  g.on_sent("MNQ", 2, -2, 1004, false);
  g.on_sent("MNQ", 2, 2, 1005, true);
  apply(g, "P 2");  // predates both: not the position the flip back leaves
  apply(g, "S 1004 Filled 4");
  apply(g, "S 1005 Filled 4");
  EXPECT_EQ(g.target("MNQ"), 2);
  apply(g, "P -2");
  apply(g, "P 2");
  EXPECT_EQ(g.target("MNQ"), std::nullopt);
}

TEST(InFlight, AnExitThatExecutesCountsButIsNotWaitedFor) {
  Flight f;
  f.on_sent("MNQ", 0, 2, 1001, true);
  f.on_exit_sent("MNQ", 1002, false);  // stop
  f.on_exit_sent("MNQ", 1003, false);  // end-of-day exit
  apply(f, "S 1001 Filled 2");
  apply(f, "E 1002 2");  // the stop fired before any position was reported
  apply(f, "P 0");
  EXPECT_EQ(f.target("MNQ"), std::nullopt);
  // Without it: the entry's position, the exits still working.
  Flight g;
  g.on_sent("MNQ", 0, 2, 1001, true);
  g.on_exit_sent("MNQ", 1002, false);
  g.on_order_status(1001, "Filled", 2);
  g.on_portfolio("MNQ", 2);
  EXPECT_EQ(g.target("MNQ"), std::nullopt);
  EXPECT_FALSE(g.tracks(1002));
}

// The entry's size is known (2): its executions alone can end it, as for an entry that filled
// while the bridge was away, whose "Filled" status never comes; each execId counts once.
TEST(InFlight, ExecutionsOfTheWholeSizeEndTheOrderOncePerExecId) {
  const std::optional<std::int64_t> settled;
  const struct {
    const char* what;
    std::vector<std::string> events;
    std::optional<std::int64_t> compared;
  } cases[] = {
      {"filled while away: the list's execution, then the position",
       {"E 1001 2 a", "P 2"},
       settled},
      {"the position came first", {"P 2", "E 1001 2 a"}, settled},
      {"in two executions", {"E 1001 1 a", "E 1001 1 b", "P 2"}, settled},
      {"part of it executed", {"E 1001 1 a", "P 1"}, 2},
      {"one execution told twice is half of it", {"E 1001 1 a", "E 1001 1 a", "P 2"}, 2},
      {"told twice, then its status",
       {"E 1001 2 a", "E 1001 2 a", "S 1001 Filled 2", "P 2"},
       settled},
      {"told twice, then the stop", {"E 1001 2 a", "E 1001 2 a", "E 1002 2 b", "P 0"}, settled},
      {"without an execId every report counts", {"E 1001 1", "E 1001 1", "P 2"}, settled},
  };
  for (const auto& c : cases) {
    Flight f;
    f.on_sent("MNQ", 0, 2, 1001, true, 2);
    f.on_exit_sent("MNQ", 1002, false);
    for (const auto& e : c.events) apply(f, e);
    EXPECT_EQ(f.target("MNQ"), c.compared) << c.what;
  }
}

// A bracket (entry 1001, stop 1002, end-of-day exit 1003, the one that transmits) after a
// reconnection: what the open-order list (L) and the gateway's earlier reports say of each order.
TEST(InFlight, AReconnectionsListsEndWhatTheyDoNotShow) {
  const std::optional<std::int64_t> settled;
  const struct {
    const char* what;
    std::vector<std::string> before;  // reports before the disconnection
    std::vector<long> listed;
    std::vector<std::string> after;  // reports of the reconnection, before the check ends
    std::vector<long> lost;
    std::optional<std::int64_t> compared;
  } cases[] = {
      {"none of it read", {}, {}, {}, {1001, 1002, 1003}, settled},
      {"the entry read and held, its exits never read", {}, {1001}, {}, {1002, 1003}, settled},
      {"all working", {}, {1001, 1002, 1003}, {}, {}, 2},
      {"filled while away: its execution in the list",
       {},
       {1002, 1003},
       {"E 1001 2 a", "P 2"},
       {},
       settled},
      {"working before, its status only: not lost",
       {"S 1001 Submitted 0", "S 1002 PreSubmitted 0", "S 1003 PreSubmitted 0"},
       {1002, 1003},
       {"P 2"},
       {},
       settled},
  };
  for (const auto& c : cases) {
    Flight f;
    f.on_sent("MNQ", 0, 2, 1001, true, 2);
    f.on_exit_sent("MNQ", 1002, false);
    f.on_exit_sent("MNQ", 1003, false, true);
    for (const auto& e : c.before) apply(f, e);
    f.begin_check();
    for (long id : c.listed) f.on_listed(id);
    for (const auto& e : c.after) apply(f, e);
    EXPECT_EQ(f.end_check(), c.lost) << c.what;
    EXPECT_EQ(f.target("MNQ"), c.compared) << c.what;
  }
}

TEST(InFlight, ARefusedTransmittingExitEndsTheHeldEntry) {
  for (const char* refusal : {"X 1003 201", "S 1003 Inactive 0"}) {
    Flight f;
    f.on_sent("MNQ", 0, 2, 1001, true, 2);
    f.on_exit_sent("MNQ", 1002, false);
    f.on_exit_sent("MNQ", 1003, false, true);
    apply(f, "X 1002 201");  // the stop alone: the entry still goes out
    EXPECT_EQ(f.target("MNQ"), 2) << refusal;
    apply(f, refusal);
    EXPECT_EQ(f.target("MNQ"), std::nullopt) << refusal;
  }
}

TEST(InFlight, TheBridgesOwnCancelOfTheTransmittingExitEndsNoLaterOrder) {
  Flight f;
  f.on_sent("MNQ", 0, 2, 1001, true, 2);
  f.on_exit_sent("MNQ", 1002, false);
  f.on_exit_sent("MNQ", 1003, false, true);
  apply(f, "E 1001 2 a");
  f.on_sent("MNQ", 0, -2, 1004, false, 4);  // a flip, the exits cancelled before it
  apply(f, "S 1002 Cancelled 0");
  apply(f, "S 1003 Cancelled 0");
  apply(f, "P 2");
  EXPECT_EQ(f.target("MNQ"), -2);
  EXPECT_TRUE(f.tracks(1004));
}

TEST(InFlight, SymbolsAreFollowedApart) {
  Flight f;
  f.on_sent("MNQ", 0, 2, 1001, true);
  f.on_sent("MES", 0, -3, 1004, false);
  f.on_order_status(1004, "Filled", 3);
  f.on_portfolio("MES", -3);
  EXPECT_EQ(f.target("MES"), std::nullopt);
  EXPECT_EQ(f.target("MNQ"), 2);
}

}  // namespace
}  // namespace quillon
