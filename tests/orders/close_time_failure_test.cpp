// A malformed close time that came from the strategy catalog, through the real QuillonApp and our
// TWS client against the simulator: the entry fails after the sweep and after its three order IDs
// were taken, nothing is recorded or placed, and the next entry gets IDs three higher.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "account/validation.h"
#include "app/quillon_app.h"
#include "gateway_sim/gateway_sim.h"
#include "orders/eod_condition.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Both output streams go to one temporary file that the test reads back.
struct TempOutput {
  std::FILE* file = std::tmpfile();
  Output out{fileno(file), fileno(file)};
  ~TempOutput() {
    out.flush();  // the writer thread is done with the file before it is closed
    std::fclose(file);
  }
  std::string text() {
    out.flush();
    std::fflush(file);
    std::string all;
    char buffer[4096];
    std::FILE* reread = std::fopen(("/proc/self/fd/" + std::to_string(fileno(file))).c_str(), "r");
    if (reread == nullptr) return all;
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, reread)) > 0) all.append(buffer, n);
    std::fclose(reread);
    return all;
  }
};

TEST(CloseTimeFailure, EntryFailsAfterSweepAndIdsWithNothingPlaced) {
  sim::SimOptions options;
  options.first_order_id = 1;
  options.send_farm_notices = false;
  sim::GatewaySim gateway(options);

  Settings settings;
  settings.IB_HOST = "127.0.0.1";
  settings.IB_PORT = gateway.start();
  settings.STRATEGY_CLOSE_ET = {{"p114", json::Value("15:59")}, {"p96", json::Value("15:59:00")}};
  TempOutput output;
  SystemClock clock;
  QuillonApp app(settings, output.out, clock);
  ASSERT_TRUE(app.connect_and_run());
  for (int i = 0; i < 1000 && !build_validation(app.ledger().nlv(), settings).can_trade; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(build_validation(app.ledger().nlv(), settings).can_trade);

  const json::Value bad =
      json::parse(R"({"contract": "MNQ", "position": 1, "price": 21050.25, "strategy": "p114"})");
  EXPECT_THROW(app.place_signal(bad), CloseTimeError);
  // Swept (after the start-up's own open-order query), three IDs gone, nothing placed.
  EXPECT_EQ(gateway.requests("reqOpenOrders").size(), 2u);

  // Still flat and nothing recorded: the next signal is a fresh entry with IDs 4, 5 and 6 and no
  // cancel of old exits.
  const json::Value good =
      json::parse(R"({"contract": "MNQ", "position": 1, "price": 21050.25, "strategy": "p96"})");
  app.place_signal(good);
  ASSERT_TRUE(gateway.wait_for_requests("placeOrder", 3));
  std::vector<std::string> ids;
  for (const auto& r : gateway.requests("placeOrder")) ids.push_back(r.field("orderId"));
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "5", "6"}));
  EXPECT_TRUE(gateway.requests("cancelOrder").empty());
  EXPECT_EQ(gateway.requests("reqOpenOrders").size(), 3u);
  app.shutdown();

  const std::string text = output.text();
  EXPECT_NE(text.find("[quillon] Bracket entry BUY 2 MNQ @ MKT  stop=20576.25 eod_close=15:59:00 "
                      "oca=aq_MNQ_4  ids=(4,5,6)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Cancelling bracket exits"), std::string::npos);
}

}  // namespace
}  // namespace quillon
