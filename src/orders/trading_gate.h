// The trading gate: whether signals are taken (active), only those that bring a position toward
// zero (reducing) or none (halted). The state is the person's (`quillon halt`, kept in the journal
// and read by the bridge's trading-state watch) combined with the bridge's own limits of the
// trading day: MAX_DAILY_LOSS on the gateway's daily P&L and MAX_ORDERS_PER_DAY on the orders sent.
// Both limits hold until the trading day ends (18:00 New York). It does no I/O: each event answers
// with the status line to write when the state (or what it is for) changed.
// Threads: the signal path (main thread) reads it; the reader thread gives the daily P&L; the
// trading-state watch gives the person's state and the time. Lock: `_lock` guards every field but
// `_mode`, an atomic copy of the state that the signal path reads without the lock while trading
// is active and no order cap is set; nothing is called while `_lock` is held.
#pragma once

#include "host/status_kinds.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/clock.h"
#include "journal/trading_state.h"
#include "orders/trading_day.h"

namespace quillon {

using journal::TradingMode;

struct StateLine {
  std::string status;  // "running" or "blocked"
  std::string message;
  bool operator==(const StateLine&) const = default;
};

// The kind of a trading state's status line: halted, reducing or active.
StatusKind trading_state_kind(const StateLine& line);

struct TradingLimits {
  std::optional<double> max_daily_loss;  // USD, at least 0
  std::optional<std::int64_t> max_orders_per_day;
};

class TradingGate {
 public:
  explicit TradingGate(TradingLimits limits) : _limits(limits) {}
  TradingGate(const TradingGate&) = delete;
  TradingGate& operator=(const TradingGate&) = delete;

  // The state as the last event left it: one atomic read.
  TradingMode mode() const { return _mode.load(std::memory_order_acquire); }

  // Why the signal for `sym` moving `current` to `target` with `orders` new orders is not taken
  // now; nullopt when it is. A move toward zero on the same side (or to zero) is taken while
  // reducing, and is never held to the order cap: refusing it would keep more at risk.
  // The day's limits are those of the day the last event saw (the watch moves it on within
  // its poll).
  std::optional<std::string> refusal(const std::string& sym, std::int64_t target,
                                     std::int64_t current, int orders) const;

  // --- events; each returns the line to write when the state's line changed -------------------
  // The person's state, as the journal holds it (at start-up and at each poll).
  std::optional<StateLine> on_commanded(TradingMode mode, UtcMicros now);
  // The account's P&L of the day (the gateway's dailyPnL); a value that is not available is
  // ignored.
  std::optional<StateLine> on_daily_pnl(double daily, UtcMicros now);
  // Orders that went out to the gateway.
  std::optional<StateLine> on_orders_sent(std::int64_t count, UtcMicros now);
  // The orders the journal counts as sent in this trading day (a restart within the day): the
  // count is at least that.
  std::optional<StateLine> on_journaled_orders(std::int64_t count, UtcMicros now);
  // The clock moved on: a new trading day lifts the day's limits.
  std::optional<StateLine> on_time(UtcMicros now);

  // The line of the state while it is not active (the host's status in place of "running");
  // nullopt while active.
  std::optional<StateLine> line_unless_active() const;

 private:
  // Moves the day's counts on when `now` is in a later trading day than theirs; true when it did
  // (not for the first day seen). Under `_lock`.
  bool _roll(UtcMicros now);
  // "Trading reducing (the reasons)", or empty when nothing makes it reduce. Under `_lock`.
  std::string _reducing_state() const;
  // Sets the atomic state from the fields and returns its line when it differs from the last one
  // told; staying active tells nothing. `why_active` says what made it active (`rolled`: a new
  // day). Under `_lock`.
  std::optional<StateLine> _changed(bool rolled, const char* why_active);
  bool _capped() const;

  const TradingLimits _limits;
  std::atomic<TradingMode> _mode{TradingMode::Active};
  mutable std::mutex _lock;
  TradingMode _commanded = TradingMode::Active;
  std::optional<TradingDay> _day;  // the day the counts below are of
  std::optional<double> _loss;     // the daily P&L that reached the limit in `_day`
  std::int64_t _orders_sent = 0;   // in `_day`
  std::optional<StateLine> _told;  // the last line returned (nullopt: none yet)
};

}  // namespace quillon
