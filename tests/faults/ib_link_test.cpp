// The gateway's own link to IB's servers, through the real binary: while it is lost (1100, 2110)
// an order sent may never reach IB, so signals are refused until the link is back (1102, or 1101
// with every subscription asked for again and the positions downloaded anew); a contract whose
// prices stopped (a data farm broken, a competing session, a refused market-data request) is named
// on stdout once, and once more when its prices flow again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

using sim::LinkNotice;

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

std::string status_line(const std::string& status, const std::string& message) {
  return R"({"type": "status", "status": ")" + status + R"(", "message": ")" + message + R"("})";
}

constexpr const char* kRunning = R"("status": "running")";

struct LostCase {
  const char* name;
  LinkNotice lost;
  int code;
};

TEST(IbLink, SignalsAreRefusedWhileTheGatewayHasLostIbAndTakenOnceTheLinkIsBack) {
  for (const LostCase& c :
       {LostCase{"1100", LinkNotice::Lost, 1100}, LostCase{"2110", LinkNotice::TwsBroken, 2110}}) {
    SCOPED_TRACE(c.name);
    BridgeRig rig;
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading();
    const std::string code = std::to_string(c.code);

    rig.sim().link_notice(c.lost);
    ASSERT_TRUE(rig.wait_stdout(status_line(
        "blocked", "IB Gateway has lost its connection to IB (error " + code +
                       "): orders sent now may never reach IB; signals are refused until it is "
                       "back")))
        << rig.bridge().stdout_text();
    // The signal two seconds later of the measured case: refused, nothing sent.
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(
        rig.wait_stdout(status_line("blocked", "IB Gateway has lost its connection to IB (error " +
                                                   code + "): signal for MNQ not sent")))
        << rig.bridge().stdout_text();
    EXPECT_TRUE(rig.sim().requests("placeOrder").empty());

    rig.sim().link_notice(LinkNotice::Restored);
    ASSERT_TRUE(rig.wait_stdout(status_line(
        "connected", "IB Gateway's connection to IB is back (error 1102): its data was kept")))
        << rig.bridge().stdout_text();
    // "running" again, the same summary as before the episode: signals are taken from here on.
    ASSERT_TRUE(rig.wait_lines(true, kRunning, 2)) << rig.bridge().stdout_text();
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }))
        << rig.bridge().stderr_text();
    rig.finish();
  }
}

TEST(IbLink, DataLostAtRestoreIsAskedForAgainAndSignalsWaitForTheNewDownload) {
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading();
  rig.sim().link_notice(LinkNotice::Lost);
  ASSERT_TRUE(rig.wait_stdout("IB Gateway has lost its connection to IB (error 1100)"));
  // The gateway forgets every subscription: no tick reaches the bridge until it asks again.
  rig.sim().set_download_delay(std::chrono::milliseconds(4000));
  rig.sim().link_notice(LinkNotice::RestoredDataLost);
  ASSERT_TRUE(rig.wait_stdout(
      status_line("connected",
                  "IB Gateway's connection to IB is back (error 1101): its data was lost; "
                  "market data, account updates and P&L are asked for again")))
      << rig.bridge().stdout_text();
  for (const char* name : {"reqMktData", "reqAccountUpdates", "reqPnL"}) {
    EXPECT_TRUE(rig.sim().wait_for_requests(name, 2)) << name;
  }
  // Until the new download has ended the positions are not known: a signal then is refused.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(
      "Positions not known yet (the account download has not ended): signal for MNQ not sent"))
      << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_lines(true, kRunning, 2)) << rig.bridge().stdout_text();
  rig.sim().push_tick("MNQ", 21100.0);
  ASSERT_TRUE(rig.wait_stdout(R"({"type": "tick", "contract": "MNQ", "price": 21100.0})"));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  EXPECT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
  rig.finish();
}

struct PricesCase {
  const char* name;
  std::function<void(sim::GatewaySim&)> stop;
  std::string stopped;  // the message naming the contract
  std::function<void(sim::GatewaySim&)> resume;
};

TEST(IbLink, StoppedPricesAreNamedOnceAndOnceMoreWhenTheyFlowAgain) {
  const PricesCase cases[] = {
      {"market data farm broken, then OK",
       [](sim::GatewaySim& g) { g.link_notice(LinkNotice::FarmBroken); },
       "Prices for MNQ stopped (IB error 2103: Market data farm connection is broken:usfarm)",
       [](sim::GatewaySim& g) { g.link_notice(LinkNotice::FarmOk); }},
      {"competing live session, then ticks",
       [](sim::GatewaySim& g) { g.link_notice(LinkNotice::CompetingSession); },
       "Prices for MNQ stopped (IB error 10197: No market data during competing live session)",
       [](sim::GatewaySim& g) { g.push_tick("MNQ", 21060.0); }},
  };
  for (const PricesCase& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRig rig;
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading();
    c.stop(rig.sim());
    c.stop(rig.sim());  // said twice by the gateway, told once
    ASSERT_TRUE(rig.wait_stdout(status_line("error", c.stopped))) << rig.bridge().stdout_text();
    c.resume(rig.sim());
    // The line keeps the status the host had: prices say nothing of whether signals are taken.
    ASSERT_TRUE(rig.wait_stdout(status_line("running", "Prices for MNQ flow again")))
        << rig.bridge().stdout_text();
    rig.sim().push_tick("MNQ", 21070.0);
    ASSERT_TRUE(rig.wait_stdout(R"({"type": "tick", "contract": "MNQ", "price": 21070.0})"));
    EXPECT_EQ(rig.count_lines(true, "Prices for MNQ stopped"), 1u);
    EXPECT_EQ(rig.count_lines(true, "Prices for MNQ flow again"), 1u);
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
    rig.finish();
  }
}

TEST(IbLink, RefusedMarketDataRequestNamesItsContract) {
  sim::SimOptions options;
  options.refuse_market_data = {"MNQ"};
  BridgeRig rig(options);
  rig.start_trading();
  ASSERT_TRUE(rig.wait_stdout(status_line(
      "error",
      "Prices for MNQ stopped (IB error 200: No security definition has been found for the "
      "request)")))
      << rig.bridge().stdout_text();
  // No price of its own: an entry needs the signal's, which this one carries.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  EXPECT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
  EXPECT_EQ(rig.count_lines(true, "Prices for MNQ stopped"), 1u);
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
