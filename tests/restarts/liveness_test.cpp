// A gateway that keeps its socket open but stops answering, through the real QuillonApp and our
// TWS client against the simulator, with the bridge's time on a FakeClock: 30 s of silence bring
// reqCurrentTime, 10 s more without an answer the "not responding" report, once per episode;
// the next message from the gateway ends the episode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/quillon_app.h"
#include "gateway_sim/gateway_sim.h"
#include "support/captured_output.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNotResponding =
    R"({"type": "status", "status": "error", "message": "IB Gateway not responding"})";

// Polls until `condition` holds, at most 20 s (the watch looks every 0.2 s).
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The bridge's clock: a FakeClock's time, and a count of its monotonic reads that the test waits
// on. The session watch reads it once per look, so `looks_after` says the watch has looked at
// the time now set (a tick or an account value read it too, which only makes the wait end sooner
// than needed, never later).
class WatchedClock final : public Clock {
 public:
  double monotonic_seconds() const override {
    {
      std::lock_guard guard(mutex_);
      ++reads_;
    }
    read_.notify_all();
    return fake_.monotonic_seconds();
  }
  UtcMicros utc_now() const override { return fake_.utc_now(); }
  std::chrono::year_month_day local_date() const override { return fake_.local_date(); }
  void set_monotonic(double seconds) { fake_.set_monotonic(seconds); }
  // Waits (at most 20 s) until the clock has been read `count` more times.
  bool wait_for_reads(int count) {
    std::unique_lock guard(mutex_);
    const long target = reads_ + count;
    return read_.wait_for(guard, 20s, [&] { return reads_ >= target; });
  }

 private:
  FakeClock fake_;
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  mutable long reads_ = 0;
};

struct Lines {
  testing::CapturedOutput& captured;
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::size_t count(bool stdout_lines, const std::string& line) {
    auto more = captured.take_stdout();
    out.insert(out.end(), more.begin(), more.end());
    more = captured.take_stderr();
    err.insert(err.end(), more.begin(), more.end());
    const auto& lines = stdout_lines ? out : err;
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  std::size_t count_starting(const std::string& prefix) {
    count(true, "");
    return static_cast<std::size_t>(std::count_if(
        out.begin(), out.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

TEST(Liveness, SilentGatewayIsPingedThenReportedOncePerEpisode) {
  sim::SimOptions options;
  options.send_farm_notices = false;
  sim::GatewaySim gateway(options);
  Settings settings;
  settings.IB_PORT = gateway.start();
  testing::CapturedOutput captured;
  WatchedClock clock;
  clock.set_monotonic(1000.0);
  QuillonApp app(settings, captured.output(), clock);
  ASSERT_TRUE(app.connect_and_run());
  Lines lines{captured, {}, {}};

  // Once the start-up traffic is over (nothing new for longer than the watch's look interval,
  // so it has seen the last of it at 1000), a healthy gateway that is merely quiet is asked for
  // its time; its answer is all it takes.
  std::uint64_t before = app.client().bytesReceived();
  for (int quiet_looks = 0; quiet_looks < 4;) {
    std::this_thread::sleep_for(100ms);
    const std::uint64_t now = app.client().bytesReceived();
    quiet_looks = now == before ? quiet_looks + 1 : 0;
    before = now;
  }
  clock.set_monotonic(1030.0);
  ASSERT_TRUE(gateway.wait_for_requests("reqCurrentTime", 1, 20s));
  ASSERT_TRUE(eventually([&] { return app.client().bytesReceived() > before; }));
  // Two more looks at 1030 with the answer in: the watch has seen it, and reported nothing.
  ASSERT_TRUE(clock.wait_for_reads(2));
  EXPECT_EQ(lines.count(true, kNotResponding), 0u);

  // Now it hangs. Time moves on a second at a time until the report: never before 40 s after the
  // answer above, and only once however long the silence lasts.
  gateway.hang();
  double reported_at = 0.0;
  for (double now = 1031.0; now < 1200.0; now += 1.0) {
    clock.set_monotonic(now);
    std::this_thread::sleep_for(50ms);
    if (lines.count(true, kNotResponding) > 0) {
      reported_at = now;
      break;
    }
  }
  ASSERT_GE(reported_at, 1070.0) << "not reported, or too early";
  EXPECT_EQ(lines.count(false, "[quillon] IB Gateway not responding: nothing received for 40.0 s"),
            1u);
  for (double now = reported_at; now < reported_at + 60.0; now += 10.0) {
    clock.set_monotonic(now);
    ASSERT_TRUE(clock.wait_for_reads(2));  // the watch has looked at this time
  }
  EXPECT_EQ(lines.count(true, kNotResponding), 1u);
  EXPECT_EQ(gateway.requests("reqCurrentTime").size(), 1u);  // the hung one logs nothing

  // It speaks again: the episode ends, and a new one can begin.
  gateway.hang(false);
  gateway.send_error(-1, 2104, "Market data farm connection is OK:usfarm");
  ASSERT_TRUE(
      eventually([&] { return lines.count(false, "[quillon] IB Gateway responding again") == 1; }));
  // The status is the account's again (trading allowed), so the next episode shows anew.
  EXPECT_TRUE(eventually(
      [&] { return lines.count_starting(R"({"type": "status", "status": "running")") == 2; }));
  gateway.hang();
  for (double now = reported_at + 60.0; now < reported_at + 600.0; now += 1.0) {
    clock.set_monotonic(now);
    std::this_thread::sleep_for(20ms);
    if (lines.count(true, kNotResponding) == 2) break;
  }
  EXPECT_EQ(lines.count(true, kNotResponding), 2u);
  // Without IB_RECONNECT the connection is kept.
  EXPECT_TRUE(gateway.connected());
  EXPECT_FALSE(app.reader_finished());
  app.shutdown();
}

}  // namespace
}  // namespace quillon
