// The price a bracket's stop is measured from, as the host sees it through the real binary
// against the simulator: a stop the entry's fill shows on the wrong side of the market is told on
// stdout at once.
#include <gtest/gtest.h>

#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

// No tick has come, so the signal's "price" anchors the stop; it is far from where the market
// trades (the simulator fills at 21050.25), so each stop lies on the wrong side of its fill and
// triggers at once.
// Expected: one "error" line per bracket naming the stop, its order, the fill and the side, before
// the stop's own fill (the fault it guards against: the position stopped out at once and stdout
// said nothing of it).
TEST(StopReference, AStopOnTheWrongSideOfTheEntrysFillIsToldAtOnce) {
  const struct {
    int position;
    const char* price;
    const char* head;  // the line's text up to the stop's order ID
    const char* tail;  // and after it
  } cases[] = {
      {1, "22000", "MNQ stop 21526.0 (order ",
       "is at or above the long entry's fill at 21050.25: it triggers at once"},
      {-1, "20000", "MNQ stop 20474.0 (order ",
       "is at or below the short entry's fill at 21050.25: it triggers at once"},
  };
  BridgeRig rig;
  rig.start_trading();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price);
    ASSERT_TRUE(rig.write(R"({"contract": "MNQ", "position": )" + std::to_string(c.position) +
                          R"(, "price": )" + c.price + R"(, "strategy": "p114"})" + "\n"));
    ASSERT_TRUE(rig.wait_stdout(c.tail)) << rig.bridge().stdout_text();
    const auto lines = status_lines_with(rig, c.tail);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(contains(
        lines[0], R"({"type": "status", "status": "error", "message": ")" + std::string(c.head)))
        << lines[0];
    // The stop did trigger: the account is flat again.
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  }
  flush_reports(rig);
  EXPECT_EQ(status_lines_with(rig, "it triggers at once").size(), 2u);
  rig.finish();
}

// A tick came just now: the stop is measured from it, whatever "price" the signal carries, and
// the fill shows nothing wrong.
TEST(StopReference, AFreshTickAnchorsTheStopAndNothingIsTold) {
  BridgeRig rig;
  rig.start_trading();
  rig.sim().push_tick("MNQ", 21050.25);
  ASSERT_TRUE(rig.wait_stdout(R"({"type": "tick", "contract": "MNQ", "price": 21050.25})"));
  ASSERT_TRUE(rig.write(R"({"contract": "MNQ", "position": 1, "price": 22000})"
                        "\n"));
  ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY 2 MNQ @ MKT  stop=20576.25"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  flush_reports(rig);
  EXPECT_TRUE(status_lines_with(rig, "it triggers at once").empty());
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

}  // namespace
}  // namespace quillon::seams
