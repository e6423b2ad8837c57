#include "account/ledger.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "account/ledger_format.h"
#include "host/number_format.h"

namespace quillon {

namespace {

// The real-time value rounded to cents if there is one; else the sum over the portfolio P&L map if
// it has entries; else 0.0.
double pnl_figure(const std::optional<double>& realtime, const std::vector<double>& portfolio) {
  if (realtime) return round_decimals(*realtime, 2);
  if (portfolio.empty()) return 0.0;
  double sum = 0.0;
  for (double v : portfolio) sum += v;
  return round_decimals(sum, 2);
}

}  // namespace

bool available(double value) {
  return std::fabs(value) < NOT_AVAILABLE;  // false for NaN as well
}

std::string shown(double value) {
  if (std::fabs(value) >= NOT_AVAILABLE && std::isfinite(value)) return "unset";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::optional<double> Ledger::on_account_value(const std::string& key, const std::string& val,
                                               const std::string& currency) {
  if (key != "NetLiquidation" || currency != "USD") return std::nullopt;
  const std::optional<double> value = parse_decimal(val);
  if (!value) return std::nullopt;
  std::lock_guard guard(_lock);
  _account_nlv = *value;
  return value;
}

void Ledger::on_portfolio_pnl(const std::string& sym, double unrealized, double realized) {
  std::lock_guard guard(_lock);
  // A P&L value that is not available (NaN, as a gateway sends while it has no price) keeps
  // the symbol's earlier value; with none, it adds nothing to the fallback sums.
  const auto entry = _portfolio_pnl.try_emplace(sym, 0.0, 0.0).first;
  if (available(unrealized)) entry->second.first = unrealized;
  if (available(realized)) entry->second.second = realized;
}

void Ledger::on_pnl(double unrealized, double realized) {
  std::lock_guard guard(_lock);
  if (available(unrealized)) _rt_unrealized = unrealized;
  if (available(realized)) _rt_realized = realized;
}

bool Ledger::on_execution(long req_id, const std::string& exec_id, UtcMicros time, UtcMicros now) {
  std::lock_guard guard(_lock);
  const bool seen_before = !_recorded_exec_ids.insert(exec_id, now, time);
  // After a reconnection the month's list also holds what filled while we were away: an
  // execution this process has not seen yet is reported now, once.
  if (req_id == EXECUTIONS_REQ_ID) return _catching_up && !seen_before;
  return true;
}

bool Ledger::begin_month(UtcMicros month_start, bool known) {
  std::lock_guard guard(_lock);
  if (month_start <= _month_start) return false;
  const bool first = _month_start == UtcMicros{};
  _month_start = month_start;
  if (first) return false;
  // Last month's executions (their own time says so) and the journal's sum of them say nothing
  // of this one. While a month
  // list is under way the figure stays unset: its end gives it.
  _journal_counted_ids.clear();
  _month_pending = 0.0;
  _month_unknown = !known;
  if (_month_realized_pnl || !_month_list_open) _month_realized_pnl = 0.0;
  // Last month's figure is never shown as this one's, also not while a connection's check holds
  // the figure: null until the check ends.
  if (_month_held) _month_shown = std::nullopt;
  return true;
}

UtcMicros Ledger::month_start() const {
  std::lock_guard guard(_lock);
  return _month_start;
}

bool Ledger::on_executions_end(long req_id) {
  if (req_id != EXECUTIONS_REQ_ID) return false;
  std::lock_guard guard(_lock);
  _month_realized_pnl = _month_realized_pnl.value_or(0.0) + _month_pending;
  _month_pending = 0.0;
  _month_list_open = false;
  _catching_up = false;
  return true;
}

bool Ledger::on_commission(const std::string& exec_id, double realized) {
  if (!available(realized)) return false;
  std::lock_guard guard(_lock);
  // Only the reports of this month's executions: not recorded (or recorded longer ago than the
  // gateway repeats reports), or of an earlier month, it counts nowhere.
  const std::optional<UtcMicros> time = _recorded_exec_ids.at(exec_id);
  if (!time || *time < _month_start) return false;
  if (_journal_counted_ids.count(exec_id) > 0) return false;  // in the journal's sum
  // A report told again (a gateway repeats them live, and a reconnection's list repeats those of
  // executions counted before) was counted the first time.
  if (!_recorded_exec_ids.flag(exec_id)) return false;
  if (_month_list_open) {
    _month_pending += realized;
    return false;
  }
  _month_realized_pnl = _month_realized_pnl.value_or(0.0) + realized;
  return true;
}

void Ledger::set_month_from_journal(std::optional<double> sum,
                                    const std::set<std::string>& counted) {
  std::lock_guard guard(_lock);
  _month_unknown = !sum;
  if (!sum) return;
  _month_realized_pnl = *sum;
  _journal_counted_ids = counted;
}

bool Ledger::forget_month() {
  std::lock_guard guard(_lock);
  const bool was_known = !_month_unknown;
  _month_unknown = true;
  return was_known;
}

bool Ledger::hold_month() {
  std::lock_guard guard(_lock);
  if (_month_held) return false;
  _month_shown = _month_unknown ? std::nullopt : _month_realized_pnl;
  _month_held = true;
  return true;
}

bool Ledger::release_month() {
  std::lock_guard guard(_lock);
  _month_held = false;
  const std::optional<double> visible = _month_unknown ? std::nullopt : _month_realized_pnl;
  return visible != _month_shown;
}

bool Ledger::claim_fill_line(const std::string& exec_id, UtcMicros now) {
  if (exec_id.empty()) return true;
  std::lock_guard guard(_lock);
  return _fill_line_ids.insert(exec_id, now);
}

void Ledger::begin_catch_up() {
  std::lock_guard guard(_lock);
  _catching_up = true;
  _month_list_open = true;
}

std::string Ledger::executions_since(UtcMicros now) {
  std::lock_guard guard(_lock);
  if (_executions_since.empty()) _executions_since = month_start_filter_time(now);
  return _executions_since;
}

double Ledger::nlv() const {
  std::lock_guard guard(_lock);
  return _account_nlv;
}

AccountFigures Ledger::figures() const {
  AccountFigures figures;
  double nlv = 0.0;
  std::optional<double> month;
  {
    std::lock_guard guard(_lock);
    std::vector<double> unrealized;
    std::vector<double> realized;
    for (const auto& [sym, pair] : _portfolio_pnl) {
      unrealized.push_back(pair.first);
      realized.push_back(pair.second);
    }
    figures.unrealized_pnl = pnl_figure(_rt_unrealized, unrealized);
    figures.realized_pnl = pnl_figure(_rt_realized, realized);
    nlv = _account_nlv;
    if (_month_held) {
      month = _month_shown;
    } else if (!_month_unknown) {
      month = _month_realized_pnl;
    }
  }
  if (nlv > 0.0) figures.net_liq = round_decimals(nlv, 2);
  if (month) figures.realized_pnl_month = round_decimals(*month, 2);
  return figures;
}

}  // namespace quillon
