// The fill line of an execution, the one rule for live executions and those the journal brings
// back.
#include "account/fill_line.h"
#include "host/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "account/ledger.h"

namespace quillon {
namespace {

using namespace std::chrono;

// A fixed time on a whole second, passed in as the clock so that the expected ts is known.
const UtcMicros NOW = time_point_cast<microseconds>(sys_days{year{2025} / 3 / 14} + hours{15} +
                                                    minutes{4} + seconds{5});

TEST(FillReport, ANumberedExecutionBecomesItsLine) {
  std::string diagnostic;
  const auto fill = fill_report({"MNQ", "BOT", 2.0, 19874.75, 17, "0000e1a7.01"}, NOW, diagnostic);
  ASSERT_TRUE(fill);
  // The side BOT comes out as BUY, and the whole quantity 2.0 is written as 2 while the price
  // keeps its decimals.
  EXPECT_EQ(write_for_protocol(fill_message(*fill), PROTOCOL_V1),
            R"({"type": "fill", "ts": "2025-03-14T15:04:05+00:00", "contract": "MNQ", )"
            R"("side": "BUY", "qty": 2, "fill_price": 19874.75, "order_id": 17, )"
            R"("exec_id": "0000e1a7.01"})");
  // Version 2 names the order's role and the execution's own time, before the exec_id; neither
  // is known here.
  EXPECT_EQ(write_for_protocol(fill_message(*fill), PROTOCOL_V2),
            R"({"type": "fill", "ts": "2025-03-14T15:04:05+00:00", "contract": "MNQ", )"
            R"("side": "BUY", "qty": 2, "fill_price": 19874.75, "order_id": 17, )"
            R"("role": null, "exec_time": null, "exec_id": "0000e1a7.01"})");
  // A fill that is reported leaves the diagnostic empty.
  EXPECT_EQ(diagnostic, "");
}

// An unknown side is not refused: even the empty one yields a fill, as SELL.
TEST(FillReport, BotIsBuyAndAnythingElseSell) {
  for (const auto& [exec_side, side] : {std::pair{"BOT", "BUY"}, {"SLD", "SELL"}, {"", "SELL"}}) {
    std::string diagnostic;
    const auto fill = fill_report({"MES", exec_side, 1.0, 5400.0, 3, "E"}, NOW, diagnostic);
    ASSERT_TRUE(fill) << exec_side;
    EXPECT_EQ(fill->side, side) << exec_side;
  }
}

// Either value alone is enough to refuse the fill, and the diagnostic prints both, so the bad one
// is seen next to the good one.
TEST(FillReport, AShareCountOrPriceThatIsNoNumberIsRefusedAndSaysWhich) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The largest finite double, so a check for finite values alone would let it through; the
  // diagnostic names it unset.
  const double unset = 1.7976931348623157e308;
  struct Case {
    double shares;
    double price;
    const char* diagnostic;
  };
  // The limit is exclusive: a count of exactly POSITION_LIMIT, printed as 1e+15, is already
  // refused.
  const Case cases[] = {
      {2.0, nan, "Fill of order 17 (L1) not reported: shares 2, price nan"},
      {unset, 19875.0, "Fill of order 17 (L1) not reported: shares unset, price 19875"},
      {inf, 1.0, "Fill of order 17 (L1) not reported: shares inf, price 1"},
      {POSITION_LIMIT, 1.0, "Fill of order 17 (L1) not reported: shares 1e+15, price 1"},
      {1.0, -inf, "Fill of order 17 (L1) not reported: shares 1, price -inf"},
  };
  for (const Case& c : cases) {
    // A fresh string per case, so a text left by the case before cannot satisfy the check.
    std::string diagnostic;
    EXPECT_FALSE(fill_report({"MNQ", "SLD", c.shares, c.price, 17, "L1"}, NOW, diagnostic));
    EXPECT_EQ(diagnostic, c.diagnostic);
  }
}

}  // namespace
}  // namespace quillon
