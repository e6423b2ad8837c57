// A gateway restarted without its count of order IDs answers a next valid ID below the exits
// still working from the last bracket. At IB a placeOrder with a live order's ID modifies that
// order: the bridge's next bracket must take IDs above every order of its client the gateway
// lists, whatever nextValidId says. The real binary, twice, against one simulator.
#include <gtest/gtest.h>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

std::optional<sim::SimOrder> order_of(sim::GatewaySim& gateway, long order_id) {
  for (const auto& o : gateway.orders()) {
    if (o.order_id == order_id) return o;
  }
  return std::nullopt;
}

TEST(OrderIdCollision, ABracketAfterALowerNextValidIdLeavesTheAdoptedExitsAlone) {
  sim::SimOptions options;
  options.first_order_id = 1004;
  BridgeRig rig(options);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.sim().push_tick("ES", 5600.0);
  const EnvChanges env{{"CONTRACTS", "MNQ,ES"}, {"RISK_PCT", "0.05"}};
  rig.start_trading(env);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));  // long 10: entry 1004, stop 1005, eod 1006
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 10; }))
      << rig.bridge().stderr_text();
  rig.finish();  // the exits stay working at the gateway

  rig.sim().restart(0ms, 1004);
  ASSERT_TRUE(eventually([&] { return rig.sim().accepting(); }));
  rig.start_trading(env);
  ASSERT_EQ(
      rig.count_lines(false, "[quillon] Adopted live bracket exits for MNQ: stop=1005 eod=1006"),
      1u)
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "[quillon] nextValidId=1004"), 1u);
  EXPECT_EQ(rig.count_lines(false,
                            "[quillon] Orders of client 7 up to 1006 are known to the gateway: "
                            "order IDs go on from 1007, not 1004"),
            1u)
      << rig.bridge().stderr_text();

  ASSERT_TRUE(rig.write(signal_line("ES", 1)));  // long 2 ES from flat: a bracket
  ASSERT_TRUE(rig.wait_stderr("[quillon] Bracket entry BUY 2 ES @ MKT"))
      << rig.bridge().stderr_text();
  EXPECT_EQ(placed_ids(rig.bridge().stderr_lines()), (std::vector<long>{1007, 1008, 1009}));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "ES") == 2; }))
      << rig.bridge().stderr_text();
  // MNQ's exits still guard MNQ's position, unchanged.
  for (const long id : {1005L, 1006L}) {
    const auto exit = order_of(rig.sim(), id);
    ASSERT_TRUE(exit.has_value()) << id;
    EXPECT_EQ(exit->contract.symbol, "MNQ") << id;
    EXPECT_EQ(exit->quantity, 10) << id;
    EXPECT_FALSE(exit->done()) << id;
  }
  const auto stop = order_of(rig.sim(), 1008);
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->contract.symbol, "ES");
  EXPECT_EQ(stop->order_type, "STP");
  EXPECT_FALSE(stop->done());
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), 10);
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
