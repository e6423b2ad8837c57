// The account ledger of QuillonApp: NLV, positions, portfolio and real-time P&L, the month's
// realized P&L from commission reports, live fills, and the account-state refresh that writes
// `account`, `positions`, `validation` and the status.
// Every callback here runs on the reader thread: it makes its change under `_lock`, releases it,
// then runs the refresh, which takes `_lock` only for its snapshots and writes after releasing it.
// _request_month_executions runs on the main thread during connection set-up, and again on the
// watch thread after each reconnection.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "account/ledger_format.h"
#include "account/number_format.h"
#include "account/validation.h"
#include "broker/messages.h"
#include "broker/quillon_app.h"

namespace quillon {

namespace {

// IB marks a value it does not have with a huge magnitude (1.7976931348623157E308) or sends
// "NaN" / "Infinity" for it; none of these may reach a figure shown to the host.
constexpr double kNotAvailable = 1e300;
// Positions beyond this are no whole number a position can be (and do not convert to one).
constexpr double kPositionLimit = 1e15;

bool available(double value) {
  return std::fabs(value) < kNotAvailable;  // false for NaN as well
}

// A value as a diagnostic names it: "nan", "inf", "unset" for IB's marker, else %g.
std::string shown(double value) {
  if (std::fabs(value) >= kNotAvailable && std::isfinite(value)) return "unset";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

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

void QuillonApp::updateAccountValue(const std::string& key, const std::string& val,
                                    const std::string& currency,
                                    const std::string& /*accountName*/) {
  if (key != "NetLiquidation" || currency != "USD") return;
  const std::optional<double> value = parse_decimal(val);
  if (!value) return;
  {
    std::lock_guard guard(_lock);
    _account_nlv = *value;
  }
  _log("NLV=$" + format_thousands(*value));
  _emit_account_state();
}

void QuillonApp::updatePortfolio(const tws::Contract& contract, double position,
                                 double /*marketPrice*/, double /*marketValue*/,
                                 double /*averageCost*/, double unrealizedPNL, double realizedPNL,
                                 const std::string& /*accountName*/) {
  // A position that is no number (NaN, infinite, unset) leaves the last known one in place rather
  // than pass for flat: the order logic would trade as if nothing were held. Nothing can be
  // computed from an unknown position, so the symbol refuses signals until a sane update arrives.
  const std::string& sym = contract.symbol;
  if (!(std::fabs(position) < kPositionLimit)) {
    {
      std::lock_guard guard(_lock);
      _unknown_positions.insert(sym);
    }
    _log("Portfolio update for " + sym + " skipped: the position is not a number (" +
         shown(position) + "); signals for " + sym + " are refused until a sane one arrives");
    return;
  }
  bool usable_again = false;
  {
    std::lock_guard guard(_lock);
    // A P&L value that is not available (NaN, as a gateway sends while it has no price) keeps
    // the symbol's earlier value; with none, it adds nothing to the fallback sums.
    const auto entry = _portfolio_pnl.try_emplace(sym, 0.0, 0.0).first;
    if (available(unrealizedPNL)) entry->second.first = unrealizedPNL;
    if (available(realizedPNL)) entry->second.second = realizedPNL;
    const auto whole = static_cast<std::int64_t>(std::trunc(position));
    _open_positions[sym] = whole;
    usable_again = _unknown_positions.erase(sym) > 0;
    _in_flight.on_portfolio(sym, whole);
  }
  if (usable_again) {
    _log("Position of " + sym + " from the gateway is a number again: signals for " + sym +
         " are taken");
  }
  _emit_account_state();
}

void QuillonApp::pnl(long /*reqId*/, double /*dailyPnL*/, double unrealizedPnL,
                     double realizedPnL) {
  {
    std::lock_guard guard(_lock);
    if (available(unrealizedPnL)) _rt_unrealized = unrealizedPnL;
    if (available(realizedPnL)) _rt_realized = realizedPnL;
  }
  _emit_account_state();
}

void QuillonApp::_request_month_executions() {
  // The month of the first query stays the window, so that a reconnection in a new month still
  // asks for everything since the bridge connected.
  if (_executions_since.empty()) _executions_since = month_start_filter_time(_clock.utc_now());
  tws::ExecutionFilter filter;
  filter.time = _executions_since;
  filter.clientId = _settings.IB_CLIENT_ID;
  reqExecutions(static_cast<int>(_executions_req_id), filter);
}

void QuillonApp::execDetails(long reqId, const tws::Contract& contract,
                             const tws::Execution& execution) {
  {
    std::lock_guard guard(_lock);
    const bool seen_before = !_month_exec_ids.insert(execution.execId).second;
    _in_flight.on_execution(execution.orderId, execution.shares);
    if (reqId == _executions_req_id) {
      // After a reconnection the month's list also holds what filled while we were away: an
      // execution this process has not seen yet is reported now, once.
      if (!_catching_up || seen_before) return;
    } else if (!execution.execId.empty() && _reported_fill_ids.count(execution.execId) > 0) {
      return;  // reported already, from a reconnection's list
    }
    if (!execution.execId.empty()) _reported_fill_ids.insert(execution.execId);
  }
  // A fill line with a share count or price that is not a number would mislead the host.
  if (!(std::fabs(execution.shares) < kPositionLimit) || !available(execution.price)) {
    _log("Fill of order " + std::to_string(execution.orderId) + " (" + execution.execId +
         ") not reported: shares " + shown(execution.shares) + ", price " + shown(execution.price));
    return;
  }
  FillReport fill;
  fill.ts = fill_timestamp(_clock.utc_now());
  fill.contract = contract.symbol;
  fill.side = execution.side == "BOT" ? "BUY" : "SELL";
  fill.qty = static_cast<std::int64_t>(execution.shares);
  fill.fill_price = execution.price;
  fill.order_id = execution.orderId;
  _emit(fill_message(fill));
}

void QuillonApp::execDetailsEnd(long reqId) {
  if (reqId != _executions_req_id) return;
  {
    std::lock_guard guard(_lock);
    if (!_month_realized_pnl) _month_realized_pnl = 0.0;
    _catching_up = false;
  }
  _emit_account_state();
}

void QuillonApp::commissionReport(const tws::CommissionReport& report) {
  if (!available(report.realizedPNL)) return;
  {
    std::lock_guard guard(_lock);
    if (_month_exec_ids.count(report.execId) == 0) return;
    // A reconnection's list repeats the reports of executions counted before.
    const bool counted = !_counted_commission_ids.insert(report.execId).second;
    if (_catching_up && counted) return;
    _month_realized_pnl = _month_realized_pnl.value_or(0.0) + report.realizedPNL;
  }
  _emit_account_state();
}

void QuillonApp::_emit_account_state() {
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
    month = _month_realized_pnl;
  }
  if (nlv > 0.0) figures.net_liq = round_decimals(nlv, 2);
  if (month) figures.realized_pnl_month = round_decimals(*month, 2);
  _emit(account_message(figures));
  _emit_positions_state();
  // The readiness tail.
  const Validation validation = _build_validation();
  _emit_validation(validation);
  _emit_status(validation.can_trade ? "running" : "blocked", validation.summary);
}

void QuillonApp::_emit_positions_state() {
  std::vector<std::pair<std::string, std::int64_t>> positions;
  {
    std::lock_guard guard(_lock);
    // std::map keeps its keys in ascending byte order: "ES", "MES", "MNQ", "NQ".
    positions.assign(_open_positions.begin(), _open_positions.end());
  }
  _emit(positions_message(positions));
}

}  // namespace quillon
