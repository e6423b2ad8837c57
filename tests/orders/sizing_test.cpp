#include "orders/sizing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/instruments.h"

namespace quillon {
namespace {

// The quotient is cut, not rounded: 1,100,000 x 0.01 / 5,400 = 2.04 gives 2. The 1,500,000 row
// pins the floating-point product, which lands just below 54,000 and so gives 9 and not 10.
TEST(ContractQty, BudgetOverMarginTruncatedAtLeastOne) {
  const struct {
    double nlv;
    double risk;
    const char* symbol;
    std::int64_t qty;
  } cases[] = {
      {1'100'000, 0.01, "MNQ", 2},
      {1'100'000, 0.01, "MES", 3},
      {1'100'000, 0.01, "NQ", 1},    // 0.2037 -> minimum of 1
      {1'500'000, 0.036, "MNQ", 9},  // 53999.99999999999 / 5400 is a hair below 10
      {1'500'000, 0.036, "NQ", 1},
      {540'000, 0.01, "MNQ", 1},
      {0, 0.01, "MNQ", 1},  // no NLV yet
      {-5, 0.01, "MNQ", 1},
      {1'100'000, 0.01, "XYZ", 1},  // no margin entry
      {1'100'000, 0.0, "MNQ", 1},
      {1'100'000, -0.01, "MNQ", 1},
      {100'000'000, 0.05, "MES", 1681},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contract_qty(c.nlv, c.risk, initial_margin(c.symbol)), c.qty)
        << c.symbol << " nlv=" << c.nlv << " risk=" << c.risk;
  }
}

TEST(ContractQty, NonFiniteQuotientFails) {
  EXPECT_THROW(contract_qty(1'100'000, NAN, 5400.0), std::domain_error);
  EXPECT_THROW(contract_qty(1'100'000, INFINITY, 5400.0), std::domain_error);
  // Both inputs are finite here, but their product overflows to infinity.
  EXPECT_THROW(contract_qty(1e300, 1e20, 5400.0), std::domain_error);
  // Negative infinity fails as well, although a finite negative risk gives the minimum of 1.
  EXPECT_THROW(contract_qty(1'100'000, -INFINITY, 5400.0), std::domain_error);
}

TEST(BracketStopPrice, AtrDistanceFromTheAnchorSnapped) {
  const struct {
    double anchor;
    double atr;
    double mult;
    bool long_entry;
    double stop;
  } cases[] = {
      {21050.25, 474.0, STOP_MULT_NORMAL, true, 20576.25},
      {21050.25, 474.0, STOP_MULT_NORMAL, false, 21524.25},
      {5800.0, 104.4, STOP_MULT_EVENT, true, 5721.75},   // raw 5721.7
      {5800.0, 104.4, STOP_MULT_EVENT, false, 5878.25},  // raw 5878.3
      {6000.0, 30.5, STOP_MULT_NORMAL, true, 5969.5},
      {6000.0, 30.5, STOP_MULT_EVENT, true, 5977.0},    // raw 5977.125, tie to even
      {6000.0, 30.5, STOP_MULT_EVENT, false, 6023.0},   // raw 6022.875, tie to even
      {948.5, 474.25, STOP_MULT_NORMAL, true, 474.25},  // the farthest: half the price
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bracket_stop_price(c.anchor, c.atr, c.mult, c.long_entry), c.stop)
        << c.anchor << (c.long_entry ? " long" : " short");
  }
  EXPECT_THROW(bracket_stop_price(NAN, 474.0, 1.0, true), std::domain_error);
  EXPECT_THROW(bracket_stop_price(21050.25, INFINITY, 1.0, true), std::domain_error);
}

TEST(BracketStopPrice, AStopThatCanNeverTriggerIsRefusedByName) {
  const struct {
    double anchor;
    double atr;
    const char* message;
  } cases[] = {
      {100.0, 474.0, "stop price -374.0 is not above zero: no entry without a stop"},
      {1e-300, 474.0, "stop price -474.0 is not above zero: no entry without a stop"},
      {474.1, 474.0, "stop price 0.0 is not above zero: no entry without a stop"},  // snaps to 0
  };
  for (const auto& c : cases) {
    try {
      bracket_stop_price(c.anchor, c.atr, STOP_MULT_NORMAL, true);
      ADD_FAILURE() << "no failure for anchor " << c.anchor;
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A short entry's stop lies above the anchor and always triggers; a tiny anchor fails the
  // distance bound below instead.
  EXPECT_THROW(bracket_stop_price(1e-300, 474.0, STOP_MULT_NORMAL, false), std::domain_error);
}

// A distance beyond half the anchor is no volatility of an index future but a wrong number (an ATR
// in ticks or dollars, a unit slip): the entry is refused, naming the distance, on either side.
TEST(BracketStopPrice, ADistanceBeyondHalfTheAnchorIsRefusedByName) {
  const struct {
    double anchor;
    double atr;
    double mult;
    bool long_entry;
    const char* message;
  } cases[] = {
      {21050.25, 1e300, STOP_MULT_NORMAL, false,
       "stop distance 1e+300 (1.0 x ATR 1e+300) is beyond half the price 21050.25: no entry "
       "with a stop that far"},
      {21050.25, 10525.25, STOP_MULT_NORMAL, false,
       "stop distance 10525.25 (1.0 x ATR 10525.25) is beyond half the price 21050.25: no entry "
       "with a stop that far"},
      {6000.0, 4001.0, STOP_MULT_EVENT, true,
       "stop distance 3000.75 (0.75 x ATR 4001.0) is beyond half the price 6000.0: no entry with "
       "a stop that far"},
  };
  for (const auto& c : cases) {
    try {
      bracket_stop_price(c.anchor, c.atr, c.mult, c.long_entry);
      ADD_FAILURE() << "no failure for ATR " << c.atr;
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Exactly half the price is still a stop a market can reach.
  EXPECT_EQ(bracket_stop_price(21050.0, 10525.0, STOP_MULT_NORMAL, false), 31575.0);
  EXPECT_EQ(bracket_stop_price(21050.0, 10525.0, STOP_MULT_NORMAL, true), 10525.0);
}

}  // namespace
}  // namespace quillon
