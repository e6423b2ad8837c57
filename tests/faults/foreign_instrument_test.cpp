// Holdings that share a traded future's symbol (shares of a stock named ES, options on MNQ
// futures) are the account's, not the bridge's: the real binary against a simulator whose account
// lists them in its download as IB does. The bridge trades from the futures position alone, never
// lists the other holding in `positions`, and says once which instrument it leaves aside.
#include <gtest/gtest.h>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

double future_position(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

sim::SimOptions holding(sim::ForeignHolding foreign) {
  sim::SimOptions o;
  o.foreign_holdings = {std::move(foreign)};
  return o;
}

// The bridge's answer to a signal: the orders it logs as placed, or why none was needed.
bool answered(BridgeRig& rig, const std::string& sym) {
  return rig.count_lines(false, "No action needed for " + sym) > 0 ||
         rig.count_lines(false, "ids=(") > 0 || rig.count_lines(false, "@ MKT  (target=") > 0;
}

TEST(ForeignInstrument, SharesOfAStockNamedLikeTheFutureAreNoPositionToClose) {
  BridgeRig rig(holding({"ES", "STK", 100, "ARCA"}));
  rig.start_trading({{"CONTRACTS", "ES"}, {"RISK_PCT", "0.05"}});
  ASSERT_TRUE(rig.write(signal_line("ES", 0)));
  ASSERT_TRUE(eventually([&] { return answered(rig, "ES"); })) << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "[quillon] No action needed for ES: target=0 current=0"), 1u)
      << rig.bridge().stderr_text();
  EXPECT_TRUE(rig.sim().requests("placeOrder").empty());
  EXPECT_EQ(future_position(rig.sim(), "ES"), 0);
  EXPECT_EQ(rig.count_lines(false,
                            "[quillon] Portfolio line ES STK on ARCA (conId 800000001) is not "
                            "the ES future on CME that the bridge trades: its position 100 is "
                            "left out of positions and trading"),
            1u)
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(true, R"("contract": "ES")"), 0u) << rig.bridge().stdout_text();
  rig.finish();
}

TEST(ForeignInstrument, OptionsOnTheFutureLeaveTheAccountFlatSoASignalEntersABracket) {
  BridgeRig rig(holding({"MNQ", "FOP", 3, ""}));
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));  // long 2 MNQ at NLV 1.1 M and RISK_PCT 0.01
  ASSERT_TRUE(eventually([&] { return answered(rig, "MNQ"); })) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_stderr("[quillon] Bracket entry BUY 2 MNQ @ MKT"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return future_position(rig.sim(), "MNQ") == 2; }))
      << rig.bridge().stderr_text();
  // The stop of the bracket works at the gateway.
  bool stop_working = false;
  for (const auto& o : rig.sim().orders()) {
    stop_working |= o.order_type == "STP" && o.action == "SELL" && o.quantity == 2 && !o.done();
  }
  EXPECT_TRUE(stop_working);
  EXPECT_TRUE(
      rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 2}]})"))
      << rig.bridge().stdout_text();
  EXPECT_EQ(rig.count_lines(true, R"("qty": 3)"), 0u) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.count_lines(false,
                            "[quillon] Portfolio line MNQ FOP 20260619 100 C (conId 800000001) "
                            "is not the MNQ future on CME that the bridge trades: its position 3 "
                            "is left out of positions and trading"),
            1u)
      << rig.bridge().stderr_text();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
