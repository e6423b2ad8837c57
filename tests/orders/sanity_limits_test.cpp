/*
 * Runs target sizes and raw positions through the sanity limits and compares the refusal text word
 * for word. A target is direction times size, and check_target weighs it against the position
 * held, the net liquidation value, the margin per contract and an optional position cap.
 * position_refusal looks at the JSON value itself, from which position_direction would take the
 * direction. contract_qty supplies the sizes for the sweep that ties the budget to these limits.
 */
#include "orders/sanity_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/instruments.h"
#include "orders/sizing.h"

namespace quillon {
namespace {

// The limits go by the absolute size of the target: -204 MNQ at 5,400 each needs 1,101,600 and is
// refused against 1,100,000, while 203 needs 1,096,200 and passes.
TEST(SanityLimits, TargetsAndTheLimitTheyMeet) {
  const std::optional<std::int64_t> none;
  const struct {
    std::int64_t direction, size, current;
    double nlv;
    const char* symbol;
    std::optional<std::int64_t> max_position;
    const char* refusal;  // empty: traded
  } cases[] = {
      {1, 2, 0, 1'100'000, "MNQ", none, ""},
      {-1, 2, 2, 1'100'000, "MNQ", none, ""},
      // A million per unit of budget: 2,000,000 x 5,400 is far beyond the account.
      {1'000'000, 2, 0, 1'100'000, "MNQ", none,
       "Target 2000000 for MNQ needs initial margin $10,800,000,000, more than the net "
       "liquidation value $1,100,000"},
      {-204, 1, 0, 1'100'000, "MNQ", none,
       "Target -204 for MNQ needs initial margin $1,101,600, more than the net liquidation "
       "value $1,100,000"},
      {203, 1, 0, 1'100'000, "MNQ", none, ""},  // 1,096,200: within
      {6, 2, 0, 1'100'000, "MNQ", std::int64_t{10}, "Target 12 for MNQ is beyond MAX_POSITION=10"},
      {-5, 2, 0, 1'100'000, "MNQ", std::int64_t{10}, ""},
      {1, 2, 0, 1'100'000, "MNQ", std::int64_t{0}, "Target 2 for MNQ is beyond MAX_POSITION=0"},
      // Reducing a position never meets MAX_POSITION or the margin: refusing it keeps more risk.
      {1, 15, 20, 1'100'000, "MNQ", std::int64_t{10}, ""},
      {0, 2, 500, 1'100'000, "MNQ", std::int64_t{10}, ""},
      {-1, 15, -20, 1.0, "MNQ", none, ""},
      // Reversing is not reducing.
      {-1, 20, 20, 1'100'000, "MNQ", std::int64_t{10},
       "Target -20 for MNQ is beyond MAX_POSITION=10"},
      // What an order carries.
      {INT64_MAX, 2, 0, 1e300, "MNQ", none,
       "Target for MNQ (position 9223372036854775807 x size 2) is beyond the largest order "
       "quantity 9007199254740992"},
      {9007199254740993, 1, 0, 1e300, "MNQ", none,
       "Target 9007199254740993 for MNQ is beyond the largest order quantity 9007199254740992"},
      {1, 1, -9007199254740992, 1e300, "MNQ", none,
       "Target 1 for MNQ needs an order from position -9007199254740992 that is beyond the "
       "largest order quantity 9007199254740992"},
      // No margin entry: the margin limit has nothing to compare.
      {5, 1, 0, 0.0, "XYZ", none, ""},
  };
  for (const auto& c : cases) {
    TargetCheck check;
    check.sym = c.symbol;
    check.direction = c.direction;
    check.size = c.size;
    check.current = c.current;
    check.nlv = c.nlv;
    check.margin = initial_margin(c.symbol);
    // An empty optional means no cap, which differs from a cap of 0: with 0 even a target of 2 is
    // refused.
    check.max_position = c.max_position;
    const TargetVerdict v = check_target(check);
    // An absent refusal is compared as empty text, so one table column covers both outcomes.
    EXPECT_EQ(v.refusal.value_or(""), c.refusal) << c.direction << " x " << c.size;
  }
}

TEST(SanityLimits, OneUnitOfTheBudgetIsNeverRefused) {
  // With RISK_PCT at most 1 the size a budget gives stays within the NLV, rounding included.
  for (const char* sym : {"MNQ", "MES", "NQ", "ES"}) {
    for (double nlv : {54'000.0, 1'100'000.0, 1'500'000.0, 123'456'789.0, 1e15}) {
      for (double risk : {0.01, 0.036, 0.5, 1.0}) {
        const double margin = initial_margin(sym);
        // contract_qty gives at least 1 even when the budget covers none, so such a pair would
        // test that minimum and not the budget. Equality stays in: 54,000 at risk 1.0 against the
        // NQ margin of 54,000 gives one contract that takes up the whole account.
        if (nlv * risk < margin) continue;  // the readiness gate refuses these first
        for (std::int64_t direction : {-1, 0, 1}) {
          TargetCheck check;
          check.sym = sym;
          check.direction = direction;
          check.size = contract_qty(nlv, risk, margin);
          check.nlv = nlv;
          check.margin = margin;
          EXPECT_EQ(check_target(check).refusal, std::nullopt) << sym << " " << nlv << " " << risk;
        }
      }
    }
  }
}

TEST(SanityLimits, APositionThatGivesNoTarget) {
  const struct {
    json::Value position;
    const char* refusal;  // empty: left to position_direction
  } cases[] = {
      {json::Value(INFINITY), "Target for MNQ from position Infinity is not a finite number"},
      {json::Value(-INFINITY), "Target for MNQ from position -Infinity is not a finite number"},
      {json::Value(NAN), "Target for MNQ from position NaN is not a finite number"},
      {json::Value(1e19),
       "Target for MNQ from position 1e+19 is beyond the largest order quantity "
       "9007199254740992"},
      {json::Value(-0.5), ""},
      {json::Value(1), ""},
      {json::Value("1"), ""},
  };
  // Refusals are for numbers that cannot become an order quantity. -0.5, 1 and the text "1" bring
  // none, and position_direction settles what they mean.
  for (const auto& c : cases) {
    EXPECT_EQ(position_refusal("MNQ", &c.position).value_or(""), c.refusal)
        << json::write(c.position);
  }
  // A null pointer stands for an absent field, which is no reason to refuse; position_direction
  // reads it as 0.
  EXPECT_EQ(position_refusal("MNQ", nullptr), std::nullopt);
}

}  // namespace
}  // namespace quillon
