// The in-flight rule as event sequences: which reports, in which order, let the reported position
// count again. E = execDetails, S = orderStatus, P = a portfolio update, X = an error that ends
// the order.
#include "orders/in_flight.h"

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
      {"a portfolio update showing the target settles at once", {"P 2"}, settled},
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
      {"a partial fill, the rest cancelled, then the portfolio",
       {"E 1001 1", "S 1001 Cancelled 1", "P 1"},
       settled},
      {"a partial fill reported only by status, then cancelled",
       {"S 1001 Submitted 1", "S 1001 Cancelled 1"},
       2},
      {"reports of other orders are ignored", {"S 999 Filled 2", "X 999 201"}, 2},
  };
  for (const auto& c : cases) {
    InFlight f;
    f.on_sent("MNQ", 2, 1001);
    for (const auto& e : c.events) apply(f, e);
    EXPECT_EQ(f.target("MNQ"), c.compared) << c.what;
    EXPECT_EQ(f.tracks(1001), c.compared.has_value()) << c.what;
    EXPECT_EQ(f.target("MES"), std::nullopt);
  }
}

TEST(InFlight, TheOrderOfTheReportsDoesNotMatter) {
  // A fill of the whole target: every order of the three reports settles it.
  std::vector<std::string> whole = {"E 1001 2", "P 2", "S 1001 Filled 2"};
  std::sort(whole.begin(), whole.end());
  do {
    InFlight f;
    f.on_sent("MNQ", 2, 1001);
    for (const auto& e : whole) apply(f, e);
    EXPECT_EQ(f.target("MNQ"), std::nullopt) << joined(whole);
  } while (std::next_permutation(whole.begin(), whole.end()));

  // Half filled, the rest cancelled: the position reaches 1, not the target. A portfolio update
  // settles it only when it came after the execution, whichever report told of it first.
  std::vector<std::string> partial = {"E 1001 1", "P 1", "S 1001 Cancelled 1"};
  std::sort(partial.begin(), partial.end());
  do {
    InFlight f;
    f.on_sent("MNQ", 2, 1001);
    for (const auto& e : partial) apply(f, e);
    const bool portfolio_first = partial.front() == "P 1";
    EXPECT_EQ(f.target("MNQ").has_value(), portfolio_first) << joined(partial);
    // A later portfolio update settles every order of them.
    apply(f, "P 1");
    EXPECT_EQ(f.target("MNQ"), std::nullopt) << joined(partial);
  } while (std::next_permutation(partial.begin(), partial.end()));
}

TEST(InFlight, ASecondSignalMovesTheTargetAndAddsItsOrder) {
  InFlight f;
  f.on_sent("MNQ", 2, 1001);   // bracket entry from flat
  f.on_sent("MNQ", -2, 1004);  // reversal sent before anything was reported
  EXPECT_EQ(f.target("MNQ"), -2);
  apply(f, "E 1001 2");
  apply(f, "S 1001 Filled 2");
  apply(f, "P 2");  // the entry's fill: the reversal is still out
  EXPECT_EQ(f.target("MNQ"), -2);
  // The reversal is refused without executing: the update after the entry's fill is the truth.
  apply(f, "X 1004 201");
  EXPECT_EQ(f.target("MNQ"), std::nullopt);
  EXPECT_FALSE(f.tracks(1001));
  EXPECT_FALSE(f.tracks(1004));
}

TEST(InFlight, SymbolsAreFollowedApart) {
  InFlight f;
  f.on_sent("MNQ", 2, 1001);
  f.on_sent("MES", -3, 1004);
  f.on_portfolio("MES", -3);
  EXPECT_EQ(f.target("MES"), std::nullopt);
  EXPECT_EQ(f.target("MNQ"), 2);
}

}  // namespace
}  // namespace quillon
