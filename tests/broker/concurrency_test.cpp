// Both threads at work on one QuillonApp in this process: the simulator streams ticks and account
// values to the reader thread while the main thread handles signals, reads order IDs and writes
// statuses. Run under the tsan preset, any data race on the shared state fails this test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "account/validation.h"
#include "app/quillon_app.h"
#include "gateway_sim/gateway_sim.h"
#include "host/clock.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

TEST(Concurrency, ReaderStreamsWhileTheMainThreadHandlesSignals) {
  sim::SimOptions options;
  options.tick_source = sim::TickSource::RandomWalk;
  options.tick_interval = 1ms;
  sim::GatewaySim gateway(options);
  gateway.start();

  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  Output output(null_fd, null_fd);
  SystemClock clock;
  Settings settings;
  settings.IB_PORT = gateway.port();
  settings.CONTRACTS = {"MNQ", "MES"};
  {
    QuillonApp app(settings, output, clock);
    ASSERT_TRUE(app.connect_and_run());
    // Signals only trade once the account value has come in; a fast main thread would otherwise
    // spend all its rounds blocked before the first NetLiquidation is read.
    for (int i = 0; i < 1000 && !build_validation(app.ledger().nlv(), settings).can_trade; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(build_validation(app.ledger().nlv(), settings).can_trade);

    // The reader thread gets a tick every millisecond and an account value with its refresh about
    // as often, while the main thread handles signals until the account stream is through.
    std::atomic<bool> streamed{false};
    std::thread account_stream([&] {
      for (int i = 0; i < 300; ++i) {
        gateway.send_account_value("NetLiquidation", std::to_string(1100000 + i * 25), "USD");
        std::this_thread::sleep_for(1ms);
      }
      streamed = true;
    });
    for (int i = 0; i < 400 && !streamed; ++i) {
      const json::Value signal = json::Object{{"contract", i % 4 < 2 ? "MNQ" : "MES"},
                                              {"position", i % 2 == 0 ? 1 : 0},
                                              {"price", 21050.25},
                                              {"strategy", "p114"}};
      try {
        app.place_signal(signal);
      } catch (const std::exception&) {
        // A processing error is the intake loop's affair; only the threads matter here.
      }
      app.status().emit(status_kind::MARGIN_BUDGET_SHORT, "probe " + std::to_string(i % 2));
      (void)build_validation(app.ledger().nlv(), settings);
    }
    account_stream.join();
    // The main thread really traded meanwhile.
    EXPECT_FALSE(gateway.orders().empty());
    app.shutdown();
  }
  output.flush();  // the writer thread is done with the descriptor before it is closed
  ::close(null_fd);
}

}  // namespace
}  // namespace quillon
