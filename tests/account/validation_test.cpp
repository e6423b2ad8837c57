/*
 * Feeds account values, risk settings and contract lists to build_validation, and checks both the
 * verdict it returns and the JSON record that validation_message makes of it. Small helpers build
 * the settings and the expected records, so a table row reads as input beside output. One table
 * covers the ordinary outcomes. The remaining tests take margins supplied by the caller, the exact
 * serialized text, and risk values that are NaN or negative. No state passes from one test to
 * another.
 */
#include "account/validation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon {
namespace {

// Only the two fields the readiness check is exercised with are set; all others keep their
// defaults. The list is passed on untouched, so a case can hold duplicates, empty strings and
// unknown symbols.
Settings settings(double risk, std::vector<std::string> contracts) {
  Settings s;
  s.RISK_PCT = risk;
  s.CONTRACTS = std::move(contracts);
  return s;
}

// The last two figures are JSON values rather than doubles because a case may expect null, as with
// the account size when the risk is 0.
json::Value issue(const char* contract, double margin, double budget, json::Value size,
                  json::Value pct) {
  return json::Object{{"contract", contract},
                      {"initial_margin", margin},
                      {"available_risk_budget", budget},
                      {"required_account_size", std::move(size)},
                      {"required_risk_pct", std::move(pct)}};
}

// The account value and the budget may be null, which is what the record carries while no account
// value is known. The enabled names are those left after filtering, in the order of the settings
// and with duplicates kept.
json::Value record(bool can_trade, json::Value nlv, json::Value budget, double risk,
                   std::vector<const char*> enabled, const char* summary, json::Array issues) {
  json::Array names;
  for (const char* name : enabled) names.emplace_back(name);
  return json::Object{{"type", "validation"},
                      {"can_trade", can_trade},
                      {"account_nlv", std::move(nlv)},
                      {"available_risk_budget", std::move(budget)},
                      {"risk_pct", risk},
                      {"enabled_contracts", std::move(names)},
                      {"summary", summary},
                      {"issues", std::move(issues)}};
}

// The budget is the account value times the risk, shown rounded to cents but compared unrounded:
// 539,999.99 at 0.01 gives 5,399.9999, which prints as 5400.0 and still misses the margin of
// 5,400. Any tolerance in the comparison must therefore stay below 0.0001. The required size is
// margin over risk, 5,400 / 0.01 = 540,000, and is null at risk 0. The required risk is margin
// over account value to six decimals, 5,400 / 1,100,000 = 0.004909.
TEST(Validation, ReadinessTable) {
  // The rows also fix precedence: having nothing enabled is reported ahead of a missing account
  // value. A symbol listed twice yields two issues and appears twice in the summary.
  const struct {
    const char* name;
    double nlv;
    Settings settings;
    json::Value expected;
  } cases[] = {
      {"nothing enabled, no NLV yet", 0.0, settings(0.01, {"mnq", "XYZ"}),
       record(false, nullptr, nullptr, 0.01, {}, "No contracts are enabled for trading.", {})},
      {"nothing enabled, NLV known", 1'100'000.0, settings(0.01, {""}),
       record(false, 1100000.0, 11000.0, 0.01, {}, "No contracts are enabled for trading.", {})},
      {"waiting for the NLV", 0.0, settings(0.01, {"MNQ"}),
       record(false, nullptr, nullptr, 0.01, {"MNQ"},
              "Waiting for IB account value before trading can start.", {})},
      {"budget equals the margin", 540'000.0, settings(0.01, {"MNQ"}),
       record(true, 540000.0, 5400.0, 0.01, {"MNQ"},
              "Ready to trade. Account $540,000 provides $5,400 of margin budget at risk 1.0%.",
              {})},
      {"a cent short", 539'999.99, settings(0.01, {"MNQ"}),
       record(false, 539999.99, 5400.0, 0.01, {"MNQ"},
              "Trading blocked. Account $540,000 with risk 1.0% does not provide enough margin "
              "budget for MNQ.",
              {issue("MNQ", 5400.0, 5400.0, 540000.0, 0.01)})},
      {"NQ through the tolerance", 1'500'000.0, settings(0.036, {"NQ"}),
       record(true, 1500000.0, 54000.0, 0.036, {"NQ"},
              "Ready to trade. Account $1,500,000 provides $54,000 of margin budget at risk 3.6%.",
              {})},
      {"one symbol blocks all", 1'000'000.0, settings(0.01, {"MNQ", "NQ"}),
       record(false, 1000000.0, 10000.0, 0.01, {"MNQ", "NQ"},
              "Trading blocked. Account $1,000,000 with risk 1.0% does not provide enough margin "
              "budget for NQ.",
              {issue("NQ", 54000.0, 10000.0, 5400000.0, 0.054)})},
      {"MNQ twice", 100'000.0, settings(0.01, {"MNQ", "MNQ"}),
       record(false, 100000.0, 1000.0, 0.01, {"MNQ", "MNQ"},
              "Trading blocked. Account $100,000 with risk 1.0% does not provide enough margin "
              "budget for MNQ, MNQ.",
              {issue("MNQ", 5400.0, 1000.0, 540000.0, 0.054),
               issue("MNQ", 5400.0, 1000.0, 540000.0, 0.054)})},
      {"RISK_PCT 0", 1'100'000.0, settings(0.0, {"MNQ", "MES"}),
       record(false, 1100000.0, 0.0, 0.0, {"MNQ", "MES"},
              "Trading blocked. Account $1,100,000 with risk 0.0% does not provide enough margin "
              "budget for MNQ, MES.",
              {issue("MNQ", 5400.0, 0.0, nullptr, 0.004909),
               issue("MES", 2974.0, 0.0, nullptr, 0.002704)})},
      {"RISK_PCT 0.0125 renders 1.2", 1'100'000.0, settings(0.0125, {"MNQ"}),
       record(true, 1100000.0, 13750.0, 0.0125, {"MNQ"},
              "Ready to trade. Account $1,100,000 provides $13,750 of margin budget at risk 1.2%.",
              {})},
      {"empty and unknown entries skipped", 1'100'000.0, settings(0.01, {"", "MNQ", "XYZ", "MES"}),
       record(true, 1100000.0, 11000.0, 0.01, {"MNQ", "MES"},
              "Ready to trade. Account $1,100,000 provides $11,000 of margin budget at risk 1.0%.",
              {})},
  };
  // The case name is added to a failure, since the two JSON records alone would not tell which row
  // broke.
  for (const auto& c : cases) {
    EXPECT_EQ(validation_message(build_validation(c.nlv, c.settings)), c.expected) << c.name;
  }
}

// The gateway's figure for a symbol stands in for the table's, in the test and in the issue; the
// other symbols keep the table's.
TEST(Validation, GivenMarginsReplaceTheTablesFigures) {
  const Settings s = settings(0.01, {"MNQ", "MES"});
  const Margins gateway{{{"MNQ", 12000.0}}};
  EXPECT_EQ(gateway.of("MNQ"), 12000.0);
  EXPECT_EQ(gateway.of("MES"), 2974.0);
  EXPECT_EQ(gateway.of("XYZ"), 0.0);
  // Baseline with the table's margins: 5,400 and 2,974 each fit in the budget of 11,000, so the
  // block below comes from the given figure alone.
  EXPECT_TRUE(build_validation(1100000.0, s).can_trade);
  const Validation blocked = build_validation(1100000.0, s, gateway);
  EXPECT_EQ(validation_message(blocked),
            record(false, 1100000.0, 11000.0, 0.01, {"MNQ", "MES"},
                   "Trading blocked. Account $1,100,000 with risk 1.0% does not provide enough "
                   "margin budget for MNQ.",
                   {issue("MNQ", 12000.0, 11000.0, 1200000.0, 0.010909)}));
  // Each symbol is held against the whole budget by itself. 10,000 and 2,974 together exceed
  // 11,000, yet trading is allowed.
  EXPECT_TRUE(build_validation(1100000.0, s, Margins{{{"MNQ", 10000.0}}}).can_trade);
}

// Compares text, which pins what the host receives: key order, the space after each colon and
// comma, and whole amounts written with a decimal, as in 5400.0.
TEST(Validation, MessageLineAsTheHostReadsIt) {
  EXPECT_EQ(json::write(validation_message(build_validation(539'999.99, settings(0.01, {"MNQ"})))),
            R"({"type": "validation", "can_trade": false, "account_nlv": 539999.99, )"
            R"("available_risk_budget": 5400.0, "risk_pct": 0.01, "enabled_contracts": ["MNQ"], )"
            R"("summary": "Trading blocked. Account $540,000 with risk 1.0% does not provide )"
            R"(enough margin budget for MNQ.", "issues": [{"contract": "MNQ", "initial_margin": )"
            R"(5400.0, "available_risk_budget": 5400.0, "required_account_size": 540000.0, )"
            R"("required_risk_pct": 0.01}]})");
  // Without an account value both amounts are written as null, not 0.0, and the issues stay an
  // empty list.
  EXPECT_EQ(
      json::write(validation_message(build_validation(0.0, settings(0.01, {"MNQ"})))),
      R"({"type": "validation", "can_trade": false, "account_nlv": null, )"
      R"("available_risk_budget": null, "risk_pct": 0.01, "enabled_contracts": ["MNQ"], )"
      R"("summary": "Waiting for IB account value before trading can start.", "issues": []})");
}

// Every ordered comparison with NaN is false, so the check has to be phrased such that a NaN
// budget counts as not enough.
TEST(Validation, NanRiskBlocksEverySymbolWithoutDividing) {
  const Validation v = build_validation(1'100'000.0, settings(NAN, {"MNQ"}));
  EXPECT_FALSE(v.can_trade);
  EXPECT_EQ(v.summary,
            "Trading blocked. Account $1,100,000 with risk nan% does not provide enough margin "
            "budget for MNQ.");
  // Stops the test here if the count is wrong, because the lines below index the first issue.
  ASSERT_EQ(v.issues.size(), 1u);
  // NaN is unequal to itself, so an equality check could not confirm it.
  EXPECT_TRUE(std::isnan(v.issues[0].available_risk_budget));
  EXPECT_FALSE(v.issues[0].required_account_size.has_value());
  // This figure is margin over account value and does not involve the risk, so it stays usable
  // when the risk is NaN.
  EXPECT_EQ(v.issues[0].required_risk_pct, 0.004909);
  ASSERT_TRUE(v.available_risk_budget.has_value());
  EXPECT_TRUE(std::isnan(*v.available_risk_budget));
}

TEST(Validation, NegativeRiskRendersANegativeBudget) {
  const Validation v = build_validation(1'100'000.0, settings(-0.01, {"MNQ"}));
  EXPECT_FALSE(v.can_trade);
  // An optional without a value compares unequal to a number, so this also proves that a budget is
  // present.
  EXPECT_EQ(v.available_risk_budget, -11000.0);
  EXPECT_EQ(v.summary,
            "Trading blocked. Account $1,100,000 with risk -1.0% does not provide enough margin "
            "budget for MNQ.");
  // Dividing by the negative risk would give an account size of -540,000, which means nothing, so
  // none is reported.
  EXPECT_FALSE(v.issues[0].required_account_size.has_value());
}

}  // namespace
}  // namespace quillon
