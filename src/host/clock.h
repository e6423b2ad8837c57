// The one source of time for the whole bridge: the monotonic clock (throttles), the UTC wall clock
// (fills, execution filter, end-of-day conditions) and the local calendar date (front month).
// Everything that reads time takes a Clock&, so tests pin exact instants with FakeClock.
// Implementations are thread-safe; both threads read the clock.
#pragma once

#include <chrono>
#include <mutex>

namespace quillon {

using UtcMicros = std::chrono::sys_time<std::chrono::microseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a clock that never jumps; only differences mean anything.
  virtual double monotonic_seconds() const = 0;
  // The UTC wall clock, with microseconds.
  virtual UtcMicros utc_now() const = 0;
  // Today's date in the process's local time zone.
  virtual std::chrono::year_month_day local_date() const = 0;
};

class SystemClock final : public Clock {
 public:
  double monotonic_seconds() const override;
  UtcMicros utc_now() const override;
  std::chrono::year_month_day local_date() const override;
};

// A clock that moves only when told to. The local date defaults to the UTC date of utc_now.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(UtcMicros utc = UtcMicros{}) : _utc(utc) {}
  double monotonic_seconds() const override;
  UtcMicros utc_now() const override;
  std::chrono::year_month_day local_date() const override;

  void set_monotonic(double seconds);
  void set_utc(UtcMicros utc);
  void set_local_date(std::chrono::year_month_day date);

 private:
  mutable std::mutex _mutex;
  double _monotonic = 0.0;
  UtcMicros _utc;
  bool _has_local_date = false;
  std::chrono::year_month_day _local_date{};
};

}  // namespace quillon
