// The stop's reference price and the wrong-side check as tables of cases: ages at and around the
// bound, a missing or unusable price of either source, both sides and the equal price.
#include "orders/stop_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon {
namespace {

// Feeds tables of prices and ages straight into the decision functions, with no clock, gateway or
// app involved. The first table fixes the order of preference for the anchor: a feed price up to
// and including 60 s old, then a signal price above zero, then the old feed price, and otherwise
// none. The second fixes when a stop would trigger at once against the entry's fill, and the last
// checks fix the text that reports it.
TEST(StopReference, TheFreshestPriceKnownAnchorsTheStop) {
  const std::optional<double> none;
  const struct {
    const char* what;
    std::optional<double> feed;
    double age;
    // Zero or a negative value loses to an old tick, but with no tick at all a zero is still
    // handed on with source Signal; only an absent value gives None.
    std::optional<double> signal;
    double price;
    AnchorSource source;
  } cases[] = {
      {"a tick just now, the signal's price ignored", 21050.25, 0.0, 21526.25, 21050.25,
       AnchorSource::Feed},
      {"a tick exactly at the bound", 21050.25, 60.0, 21526.25, 21050.25, AnchorSource::Feed},
      {"a tick past the bound: the signal's price", 21050.25, 60.000001, 21526.25, 21526.25,
       AnchorSource::Signal},
      {"no tick: the signal's price", none, 0.0, 21526.25, 21526.25, AnchorSource::Signal},
      {"an old tick and no signal price: the old tick", 21050.25, 3600.0, none, 21050.25,
       AnchorSource::StaleFeed},
      {"an old tick and a signal price of 0: the old tick", 21050.25, 90.0, 0.0, 21050.25,
       AnchorSource::StaleFeed},
      {"an old tick and a negative signal price: the old tick", 21050.25, 90.0, -5.0, 21050.25,
       AnchorSource::StaleFeed},
      {"a feed price of 0 is none", 0.0, 0.0, 21526.25, 21526.25, AnchorSource::Signal},
      {"a signal price of 0 alone: no price", none, 0.0, 0.0, 0.0, AnchorSource::Signal},
      {"nothing at all", none, 0.0, none, 0.0, AnchorSource::None},
  };
  for (const auto& c : cases) {
    const StopAnchor anchor = choose_stop_anchor(c.feed, c.age, c.signal);
    EXPECT_EQ(anchor.price, c.price) << c.what;
    EXPECT_EQ(anchor.source, c.source) << c.what;
  }
  // An unusable signal value still reaches the stop's snapping, which refuses it.
  const double inf = std::numeric_limits<double>::infinity();
  // An age of 61 s rules the tick out, so the signal is consulted. The second check uses isnan
  // because NaN never compares equal to itself.
  EXPECT_EQ(choose_stop_anchor(21050.25, 61.0, inf).source, AnchorSource::Signal);
  EXPECT_TRUE(std::isnan(choose_stop_anchor(21050.25, 61.0, std::nan("")).price));
}

TEST(StopReference, AStopAtOrPastTheFillIsOnTheWrongSide) {
  const struct {
    bool long_entry;
    double stop;
    double fill;
    // Equality counts as wrong on both sides: a stop at 21050.25 for a fill at 21050.25 is true
    // for long and short alike.
    bool wrong;
  } cases[] = {
      {true, 20576.25, 21050.25, false},  {true, 21050.0, 21050.25, false},
      {true, 21050.25, 21050.25, true},   {true, 21526.25, 21050.25, true},
      {false, 21524.25, 21050.25, false}, {false, 21050.5, 21050.25, false},
      {false, 21050.25, 21050.25, true},  {false, 20574.25, 21050.25, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stop_on_wrong_side(c.long_entry, c.stop, c.fill), c.wrong)
        << (c.long_entry ? "long" : "short") << " stop " << c.stop << " fill " << c.fill;
  }
  // The stop's ID is passed before the entry's, and whole prices keep one decimal, as in 5800.0.
  EXPECT_EQ(wrong_side_stop_text("MNQ", true, 21526.25, 21050.25, 1002, 1001),
            "MNQ stop 21526.25 (order 1002 of bracket 1001) is at or above the long entry's fill "
            "at 21050.25: it triggers at once");
  EXPECT_EQ(wrong_side_stop_text("ES", false, 5800.0, 5801.5, 7, 6),
            "ES stop 5800.0 (order 7 of bracket 6) is at or below the short entry's fill at "
            "5801.5: it triggers at once");
}

}  // namespace
}  // namespace quillon
