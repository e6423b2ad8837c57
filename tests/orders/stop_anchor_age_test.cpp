// How old the feed's last price may be to anchor a bracket's stop, at exact instants of the
// monotonic clock: the real QuillonApp and our TWS client against the simulator, with a FakeClock
// whose monotonic time the test moves past the bound after the tick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "account/validation.h"
#include "app/quillon_app.h"
#include "gateway_sim/gateway_sim.h"
#include "orders/stop_reference.h"

namespace quillon {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Both output streams go to one temporary file that the test reads back.
struct TempOutput {
  std::FILE* file = std::tmpfile();
  Output out{fileno(file), fileno(file)};
  ~TempOutput() {
    out.flush();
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

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(StopAnchorAge, AFeedPriceAnchorsTheStopUpToTheBoundThenTheSignalsThenItselfWithALine) {
  const struct {
    const char* what;
    double age;          // seconds from the tick to the signal
    const char* signal;  // its "price" member, or empty
    const char* stop;    // the stop's trigger as sent
    const char* line;    // a line of the output, or empty
  } cases[] = {
      {"at the bound: the tick", FRESH_PRICE_AGE, R"(, "price": 22000)", "20576.25", ""},
      {"past the bound: the signal's price", FRESH_PRICE_AGE + 1, R"(, "price": 22000)", "21526.0",
       "[quillon] Stop for MNQ measured from the signal's price: the last tick of 202606 is 61 s "
       "old\n"},
      {"past the bound, no signal price: the tick, said", FRESH_PRICE_AGE + 1, "", "20576.25",
       R"({"type": "status", "status": "error", "message": "Stop for MNQ measured from the last )"
       R"(tick of 202606 at 21050.25, 61 s old: no fresher tick and no price in the signal"})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimOptions options;
    options.send_farm_notices = false;
    sim::GatewaySim gateway(options);
    Settings settings;
    settings.IB_HOST = "127.0.0.1";
    settings.IB_PORT = gateway.start();
    TempOutput output;
    FakeClock clock(sys_days{year{2026} / April / 2} + hours{14});
    clock.set_monotonic(1000.0);
    QuillonApp app(settings, output.out, clock);
    ASSERT_TRUE(app.connect_and_run());
    ASSERT_TRUE(eventually([&] {
      return build_validation(app.ledger().nlv(), settings).can_trade &&
             app.positions().positions_known();
    }));
    gateway.push_tick("MNQ", 21050.25);
    ASSERT_TRUE(eventually([&] { return app.price_feed().last_seen("MNQ", "202606").has_value(); }));
    clock.set_monotonic(1000.0 + c.age);
    app.place_signal(
        json::parse(std::string(R"({"contract": "MNQ", "position": 1)") + c.signal + "}"));
    ASSERT_TRUE(gateway.wait_for_requests("placeOrder", 3));
    EXPECT_EQ(gateway.requests("placeOrder")[1].field("auxPrice"), c.stop);
    app.shutdown();
    const std::string text = output.text();
    // The case's line; with a fresh tick, none about the stop's reference.
    if (*c.line != '\0') {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("measured from"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace quillon
