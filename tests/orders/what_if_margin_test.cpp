// Reading one contract's initial margin from the gateway's answer to a what-if order: the figure,
// or why the table stands in (no figure, IB's "not computed", no number, out of sane bounds).
#include "orders/what_if_margin.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

tws::OrderState answer(const std::string& change) {
  tws::OrderState s;
  s.status = "PreSubmitted";
  s.initMarginBefore = "0.0";
  s.initMarginChange = change;
  s.initMarginAfter = "99999.0";  // the whole account's: never the figure
  return s;
}

TEST(WhatIfMargin, TheFigureOrWhyThereIsNone) {
  struct Case {
    const char* change;
    double figure;  // 0: none
    const char* why;
  };
  const Case cases[] = {
      {"10000.0", 10000.0, ""},
      {" 5623.45 ", 5623.45, ""},
      {"540", 540.0, ""},      // a tenth of the table's: the lowest sane figure
      {"54000", 54000.0, ""},  // ten times the table's: the highest
      {"", 0, "its answer carries no initMarginChange"},
      {"1.7976931348623157E308", 0, "initMarginChange not computed"},
      {"-1.7976931348623157E308", 0, "initMarginChange not computed"},
      {"n/a", 0, "initMarginChange \"n/a\" is not a number"},
      {"nan", 0, "initMarginChange \"nan\" is not a number"},
      {"10000 USD", 0, "initMarginChange \"10000 USD\" is not a number"},
      {"539.99", 0, "initMarginChange 539.99 is outside 540..54,000 USD"},
      {"54000.01", 0, "initMarginChange 54000.01 is outside 540..54,000 USD"},
      {"-5400.0", 0, "initMarginChange -5400.0 is outside 540..54,000 USD"},
      {"0", 0, "initMarginChange 0 is outside 540..54,000 USD"},
      {"inf", 0, "initMarginChange not computed"},
  };
  for (const Case& c : cases) {
    const WhatIfFigure got = what_if_initial_margin(answer(c.change), 5400.0);
    if (c.figure > 0) {
      ASSERT_TRUE(std::holds_alternative<double>(got)) << c.change << ": " << std::get<1>(got);
      EXPECT_EQ(std::get<double>(got), c.figure) << c.change;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.change;
      EXPECT_EQ(std::get<std::string>(got), c.why) << c.change;
    }
  }
}

}  // namespace
}  // namespace quillon
