// Micro benchmarks of the bridge's tick path on the reader thread, without output: the whole path
// from received bytes (frame split, field decode, tickPrice of QuillonApp with its state lock,
// request-ID lookup, price store and throttle check), and the callback alone.
// The real monotonic clock is used; the output goes to /dev/null and carries one line per second
// per symbol, which is the throttle working, not a cost per tick.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "broker/quillon_app.h"
#include "host/clock.h"
#include "host/output.h"

namespace {

struct Fixture {
  Fixture() : null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)), out(null_fd, null_fd) {
    settings.CONTRACTS = {"MNQ", "MES"};
  }
  ~Fixture() { ::close(null_fd); }
  int null_fd;
  quillon::Settings settings;
  quillon::Output out;
  quillon::SystemClock clock;
};

void BM_TickPriceCallback(benchmark::State& state) {
  Fixture fx;
  quillon::QuillonApp app(fx.settings, fx.out, fx.clock);
  app._subscribe_ticks();
  const quillon::tws::TickAttrib attrib{};
  double price = 20000.0;
  long req = 100;
  for (auto _ : state) {
    app.tickPrice(req, 4, price, attrib);
    req ^= 1;  // 100 and 101 alternate, as in the storm
    price += 0.25;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickPriceCallback);

}  // namespace
