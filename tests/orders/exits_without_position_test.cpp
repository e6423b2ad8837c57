// The line that names the exits of a bracket whose position is gone, and its one step: the exits
// are forgotten by the order book and cancelled once. No socket: the cancels are collected.
#include "orders/exits_without_position.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/output.h"

namespace quillon {
namespace {

// The wording follows from two fields: the exits trade against the entry's side, so a Buy
// bracket's exits sell. At position 0 that opens a short, at -2 it adds to one; a Sell bracket
// mirrors this.
TEST(ExitsWithoutPosition, TheLineNamesTheExitsAndWhatTheyWouldDo) {
  using Gone = PositionBook::GoneExits;
  const struct {
    // An exit ID of 0 means that exit is absent: the line leaves it out and says "exit" in the
    // singular. An empty month drops the "in ..." part.
    Gone gone;
    const char* line;
  } cases[] = {
      {{"MNQ", "202603", 0, 1001, Side::Buy, 1002, 1003},
       "MNQ position is 0 in 202603: cancelling the exits of bracket 1001 (stop 1002, end-of-day "
       "exit 1003), which would open a short position"},
      {{"MNQ", "202603", -2, 1001, Side::Buy, 1002, 1003},
       "MNQ position is -2 in 202603: cancelling the exits of bracket 1001 (stop 1002, "
       "end-of-day exit 1003), which would add to the short position"},
      {{"ES", "202606", 0, 7, Side::Sell, 8, 9},
       "ES position is 0 in 202606: cancelling the exits of bracket 7 (stop 8, end-of-day exit "
       "9), which would open a long position"},
      {{"ES", "202606", 1, 7, Side::Sell, 0, 9},
       "ES position is 1 in 202606: cancelling the exit of bracket 7 (end-of-day exit 9), which "
       "would add to the long position"},
      {{"MES", "", 0, 4, Side::Buy, 5, 0},
       "MES position is 0: cancelling the exit of bracket 4 (stop 5), which would open a short "
       "position"},
  };
  for (const auto& c : cases) EXPECT_EQ(exits_without_position_line(c.gone), c.line);
}

TEST(ExitsWithoutPosition, TheExitsAreForgottenAndCancelledOnce) {
  PositionBook positions;
  OrderBook orders(7);
  positions.on_download_end();
  const LiveExits exits{1, 2, 3, "aq_MNQ_1"};
  positions.follow_adopted("MNQ", exits, Side::Sell, 2, "202603");
  orders.record_exits("MNQ", 2, 3);
  // Position 0 while exits 2 and 3 are still recorded is the state the step under test looks for.
  positions.settle("MNQ", 0, "202603");

  // -1 is no valid descriptor, so the printed line is not checked here.
  Output out(-1, -1);
  std::vector<long> cancelled;
  const auto cancel = [&](long id) { cancelled.push_back(id); };
  // The result counts brackets, not orders: 1, although two cancels go out.
  EXPECT_EQ(cancel_exits_without_position(positions, orders, out, cancel), 1u);
  EXPECT_EQ(cancelled, (std::vector<long>{2, 3}));
  EXPECT_EQ(orders.recorded_exits("MNQ"), std::nullopt);
  // A second run finds nothing left, so neither ID is cancelled twice.
  EXPECT_EQ(cancel_exits_without_position(positions, orders, out, cancel), 0u);
  EXPECT_EQ(cancelled.size(), 2u);
}

}  // namespace
}  // namespace quillon
