#include "orders/trading_gate.h"

#include <vector>

#include "account/ledger.h"
#include "host/json.h"
#include "host/number_format.h"
#include "orders/sanity_limits.h"

namespace quillon {
namespace {

constexpr const char* UNTIL_DAY_ENDS = " until 18:00 New York";
constexpr const char* REDUCING_TAIL = ": only signals that bring a position toward zero are taken";
constexpr const char* HALTED_LINE =
    "Trading halted (quillon halt): no signal is taken until quillon resume";
constexpr const char* NEW_DAY = "a new trading day began at 18:00 New York";

std::string real_text(double value) {
  std::string text;
  json::append_real(text, value);
  return text;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

bool TradingGate::_roll(UtcMicros now) {
  if (_day && now >= _day->start && now < _day->end) return false;
  const TradingDay day = trading_day_of(now);
  // A clock set back into an earlier day keeps the later day's counts: a limit is never lifted
  // by a clock that jumped back.
  if (_day && day.date <= _day->date) return false;
  const bool first = !_day;
  _day = day;
  _loss.reset();
  _orders_sent = 0;
  return !first;
}

bool TradingGate::_capped() const {
  return _limits.max_orders_per_day && _orders_sent >= *_limits.max_orders_per_day;
}

std::string TradingGate::_reducing_state() const {
  std::vector<std::string> reasons;
  if (_commanded == TradingMode::Reducing) reasons.emplace_back("quillon halt --reduce-only");
  if (_loss) {
    reasons.push_back("daily P&L " + format_fixed(*_loss, 2) +
                      " USD is at or below -MAX_DAILY_LOSS=" + real_text(*_limits.max_daily_loss) +
                      UNTIL_DAY_ENDS);
  }
  if (_capped()) {
    // The cap, not the count: orders that reduce go on past it, and each would change the line.
    reasons.push_back("MAX_ORDERS_PER_DAY=" + std::to_string(*_limits.max_orders_per_day) +
                      " orders sent this trading day" + UNTIL_DAY_ENDS);
  }
  return reasons.empty() ? std::string() : "Trading reducing (" + joined(reasons) + ")";
}

std::optional<StateLine> TradingGate::_changed(bool rolled, const char* why_active) {
  const TradingMode before = _mode.load(std::memory_order_relaxed);
  const std::string reducing = _reducing_state();
  TradingMode after = TradingMode::Active;
  StateLine line;
  if (_commanded == TradingMode::Halted) {
    after = TradingMode::Halted;
    line = {"blocked", HALTED_LINE};
  } else if (!reducing.empty()) {
    after = TradingMode::Reducing;
    line = {"running", reducing + REDUCING_TAIL};
  } else {
    line = {"running", std::string("Trading active (") + (rolled ? NEW_DAY : why_active) +
                           "): signals are taken"};
  }
  _mode.store(after, std::memory_order_release);
  // Active stays active: nothing to tell.
  if (before == TradingMode::Active && after == TradingMode::Active) {
    _told = line;
    return std::nullopt;
  }
  if (_told && *_told == line) return std::nullopt;
  _told = line;
  return line;
}

std::optional<std::string> TradingGate::refusal(const std::string& sym, std::int64_t target,
                                                std::int64_t current, int orders) const {
  const TradingMode mode = this->mode();
  if (mode == TradingMode::Active && !_limits.max_orders_per_day) return std::nullopt;
  const std::string not_sent = "; signal for " + sym + " not sent";
  if (mode == TradingMode::Halted) return "Trading halted (quillon halt)" + not_sent;
  if (only_reduces(target, current)) return std::nullopt;
  const std::string move =
      "arget " + std::to_string(target) + " for " + sym + " from " + std::to_string(current);
  std::lock_guard lock(_lock);
  if (mode == TradingMode::Reducing) {
    return _reducing_state() + ": t" + move + " does not bring the position toward zero" + not_sent;
  }
  if (_limits.max_orders_per_day && _orders_sent + orders > *_limits.max_orders_per_day) {
    return "T" + move + " needs " + std::to_string(orders) + " orders, and " +
           std::to_string(_orders_sent) +
           " of MAX_ORDERS_PER_DAY=" + std::to_string(*_limits.max_orders_per_day) +
           " were sent this trading day" + not_sent;
  }
  return std::nullopt;
}

std::optional<StateLine> TradingGate::on_commanded(TradingMode mode, UtcMicros /*now*/) {
  std::lock_guard lock(_lock);
  // The day is the clock's to move (on_time, right after): a day that ended between two polls is
  // then named as what lifted its limits. Nor does the start-up's first read need the time zone.
  _commanded = mode;
  return _changed(false, "quillon resume");
}

std::optional<StateLine> TradingGate::on_daily_pnl(double daily, UtcMicros now) {
  if (!_limits.max_daily_loss || !available(daily) || daily > -*_limits.max_daily_loss) {
    return std::nullopt;
  }
  std::lock_guard lock(_lock);
  const bool rolled = _roll(now);
  if (_loss) return std::nullopt;  // the figure that reached it stays named for the day
  _loss = daily;
  return _changed(rolled, "");
}

std::optional<StateLine> TradingGate::on_orders_sent(std::int64_t count, UtcMicros now) {
  if (!_limits.max_orders_per_day) return std::nullopt;
  std::lock_guard lock(_lock);
  const bool rolled = _roll(now);
  _orders_sent += count;
  return _changed(rolled, "");
}

std::optional<StateLine> TradingGate::on_journaled_orders(std::int64_t count, UtcMicros now) {
  if (!_limits.max_orders_per_day) return std::nullopt;
  std::lock_guard lock(_lock);
  const bool rolled = _roll(now);
  if (count > _orders_sent) _orders_sent = count;
  return _changed(rolled, "");
}

std::optional<StateLine> TradingGate::on_time(UtcMicros now) {
  std::lock_guard lock(_lock);
  if (!_roll(now)) return std::nullopt;
  return _changed(true, "");
}

std::optional<StateLine> TradingGate::line_unless_active() const {
  std::lock_guard lock(_lock);
  if (mode() == TradingMode::Active || !_told) return std::nullopt;
  return _told;
}

StatusKind trading_state_kind(const StateLine& line) {
  // The three lines _changed makes: only the halted one is "blocked", the reducing one names it.
  if (line.status == "blocked") return status_kind::TRADING_HALTED;
  if (line.message.starts_with("Trading reducing")) return status_kind::TRADING_REDUCING;
  return status_kind::TRADING_ACTIVE;
}

}  // namespace quillon
