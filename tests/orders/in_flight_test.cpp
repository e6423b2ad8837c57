// The in-flight rule as event sequences: which reports, in which order, let the reported position
// count again. E = execDetails, S = orderStatus, P = a portfolio update, X = an error that ends
// the order. Unless a case says otherwise, order 1001 buys 2 of MNQ from flat (target 2).
#include "orders/in_flight.h"
#include "orders/order_error_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace quillon {
namespace {

// "E 1001 2" | "S 1001 Filled 2" | "P 2" (MNQ) | "X 1001 201"
void apply(InFlight& f, const std::string& event) {
  std::istringstream in(event);
  char kind = 0;
  in >> kind;
  long id = 0;
  if (kind == 'E') {
    double shares = 0;
    in >> id >> shares;
    f.on_execution(id, shares);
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
    if (order_error_ends_order(code)) f.on_order_dead(id);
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
    InFlight f;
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
      InFlight f;
      f.on_sent("MNQ", 0, 2, 1001, true);
      for (const auto& e : events) apply(f, e);
      EXPECT_EQ(f.target("MNQ"), std::nullopt) << joined(events);
    } while (std::next_permutation(events.begin(), events.end()));
  }
}

TEST(InFlight, ALatePortfolioUpdateFromBeforeTheLastOrderSettlesNothing) {
  InFlight f;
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
  InFlight f;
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
  InFlight f;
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
  EXPECT_EQ(f.target("MNQ"), std::nullopt);  // 0 + 2 - 4 + 4 - 4: the update shows it now
}

TEST(InFlight, AnExitThatExecutesCountsButIsNotWaitedFor) {
  InFlight f;
  f.on_sent("MNQ", 0, 2, 1001, true);
  f.on_exit_sent("MNQ", 1002, false);  // stop
  f.on_exit_sent("MNQ", 1003, false);  // end-of-day exit
  apply(f, "S 1001 Filled 2");
  apply(f, "E 1002 2");  // the stop fired before any position was reported
  apply(f, "P 0");
  EXPECT_EQ(f.target("MNQ"), std::nullopt);
  // Without it: the entry's position, the exits still working.
  InFlight g;
  g.on_sent("MNQ", 0, 2, 1001, true);
  g.on_exit_sent("MNQ", 1002, false);
  g.on_order_status(1001, "Filled", 2);
  g.on_portfolio("MNQ", 2);
  EXPECT_EQ(g.target("MNQ"), std::nullopt);
  EXPECT_FALSE(g.tracks(1002));
}

TEST(InFlight, SymbolsAreFollowedApart) {
  InFlight f;
  f.on_sent("MNQ", 0, 2, 1001, true);
  f.on_sent("MES", 0, -3, 1004, false);
  f.on_order_status(1004, "Filled", 3);
  f.on_portfolio("MES", -3);
  EXPECT_EQ(f.target("MES"), std::nullopt);
  EXPECT_EQ(f.target("MNQ"), 2);
}

}  // namespace
}  // namespace quillon
