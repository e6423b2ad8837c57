// The stop price of exits a restarted bridge adopts, as the host's `orders` line (version 2) shows
// it: the price the gateway's open-order list gives, also when a person moved the stop in TWS while
// no bridge ran (the journal still holds the price the first process sent: the gateway's wins),
// and again when a person moves it while the new process runs. A bracket's exits and a protected
// change's alike. The real binary, twice, against one simulator, with the journal on.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "faults/fault_rig.h"
#include "journal/scratch_folder.h"
#include "restarts/journal_rows.h"

namespace quillon::faults {
namespace {

constexpr const char* kHello = "{\"type\": \"hello\", \"protocol\": 2}\n";

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

std::optional<double> stop_price_at(sim::GatewaySim& gateway, long order_id) {
  for (const auto& o : gateway.orders()) {
    if (o.order_id == order_id && !o.done()) return o.aux_price;
  }
  return std::nullopt;
}

// The `orders` line of the two exits, the stop at `price`.
std::string exits_line(long stop, long eod, long bracket, const std::string& side,
                       const std::string& price) {
  const std::string common = R"(, "contract": "MNQ", )";
  const std::string tail =
      R"(, "status": "submitted", "filled": 0, "bracket": )" + std::to_string(bracket) + "}";
  return R"({"type": "orders", "orders": [{"order_id": )" + std::to_string(stop) + common +
         R"("role": "stop", "side": ")" + side + R"(", "qty": 2, "order_type": "STP", "price": )" +
         price + tail + R"(, {"order_id": )" + std::to_string(eod) + common +
         R"("role": "eod_exit", "side": ")" + side +
         R"(", "qty": 2, "order_type": "MKT", "price": null)" + tail + "]}";
}

TEST(AdoptedStopPrice, TheOrdersLineShowsTheStopPriceTheGatewayHolds) {
  const struct {
    const char* name;
    bool protect_changes;
    int second_signal;  // 0: none; -1: a reversal, whose protected exits are adopted
    long stop, eod, bracket;
    const char* side;
    std::optional<double> moved_away;  // a person moved the stop while no bridge ran
    double moved_live;                 // and again while the new process runs
    const char* away_text;             // the price as the line writes it after the restart
    const char* live_text;
  } cases[] = {
      {"a bracket's stop, moved while away", false, 0, 2, 3, 1, "SELL", 20500.0, 20400.5, "20500.0",
       "20400.5"},
      {"a protected change's stop, as sent", true, -1, 5, 6, 4, "BUY", std::nullopt, 21600.0,
       "21524.25", "21600.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchFolder scratch;
    const std::string journal = scratch.file("journal.db");
    EnvChanges env{{"QUILLON_JOURNAL", journal}};
    if (c.protect_changes) env.emplace("PROTECT_CHANGES", "1");
    BridgeRig rig;
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading(env, kHello);
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));  // long 2: entry 1, stop 2, end-of-day exit 3
    ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
    if (c.second_signal != 0) {
      ASSERT_TRUE(rig.write(signal_line("MNQ", c.second_signal)));
      ASSERT_TRUE(eventually([&] { return stop_price_at(rig.sim(), c.eod).has_value(); }));
    }
    ASSERT_TRUE(eventually([&] { return stop_price_at(rig.sim(), c.stop).has_value(); }));
    // What the next process reads of these orders is in the file, not only queued for it.
    ASSERT_TRUE(wait_journal_orders(journal, 1, c.eod));
    // The host loses the bridge without a word: the exits stay at the gateway.
    rig.bridge().kill(SIGKILL);
    ASSERT_TRUE(rig.bridge().wait_exit().has_value());
    ASSERT_TRUE(rig.sim().wait_for_disconnect());
    if (c.moved_away) {
      ASSERT_TRUE(rig.sim().move_stop(c.stop, *c.moved_away));
    }

    rig.start_trading(env, kHello);
    ASSERT_TRUE(rig.wait_stderr("[quillon] Adopted live bracket exits for MNQ: stop=" +
                                std::to_string(c.stop) + " eod=" + std::to_string(c.eod)))
        << rig.bridge().stderr_text();
    EXPECT_TRUE(rig.wait_stdout(exits_line(c.stop, c.eod, c.bracket, c.side, c.away_text)))
        << rig.bridge().stdout_text();

    ASSERT_TRUE(rig.sim().move_stop(c.stop, c.moved_live));
    EXPECT_TRUE(rig.wait_stdout(exits_line(c.stop, c.eod, c.bracket, c.side, c.live_text)))
        << rig.bridge().stdout_text();
    EXPECT_EQ(rig.count_lines(true, R"("role": "stop", "side": ")" + std::string(c.side) +
                                        R"(", "qty": 2, "order_type": "STP", "price": null)"),
              0u)
        << rig.bridge().stdout_text();
    rig.finish();
  }
}

}  // namespace
}  // namespace quillon::faults
