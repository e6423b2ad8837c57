#include "app/gateway_events.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "account/ledger_format.h"
#include "account/validation.h"
#include "broker/gateway_error.h"
#include "host/messages.h"
#include "host/number_format.h"
#include "orders/order_error_class.h"

namespace quillon {

// --- session ------------------------------------------------------------------------------------

void GatewayEvents::nextValidId(long orderId) {
  _session.on_next_valid_id(orderId);
}

void GatewayEvents::error(long reqId, int errorCode, const std::string& errorString,
                          const std::string& /*advancedOrderRejectJson*/) {
  // A reconnection attempt that cannot connect says why in its own one line.
  if (_session.on_connect_error(reqId, errorCode, errorString)) return;
  if (reqId > 0 && order_error_ends_order(errorCode)) _positions.on_order_dead(reqId);
  const GatewayErrorClass cls = classify_gateway_error(errorCode);
  _log(gateway_error_log_line(cls, reqId, errorCode, errorString));
  if (cls == GatewayErrorClass::ConnectivityError) {
    _emit(status_message("error", gateway_error_status_message(errorCode, errorString)));
  }
  // A report about an order the bridge placed may end that order: the host must hear of it.
  if (reqId > 0) report_order_lines(_out, _orders.on_error(reqId, errorCode, errorString));
}

void GatewayEvents::managedAccounts(const std::string& accountsList) {
  _session.on_managed_accounts(accountsList);
}

void GatewayEvents::connectionClosed() {
  _session.on_connection_closed();
}

// --- ledger and position book -------------------------------------------------------------------

void GatewayEvents::updateAccountValue(const std::string& key, const std::string& val,
                                       const std::string& currency,
                                       const std::string& /*accountName*/) {
  const std::optional<double> value = _ledger.on_account_value(key, val, currency);
  if (!value) return;
  _log("NLV=$" + format_thousands(*value));
  _emit_account_state();
}

void GatewayEvents::updatePortfolio(const tws::Contract& contract, double position,
                                    double /*marketPrice*/, double /*marketValue*/,
                                    double /*averageCost*/, double unrealizedPNL,
                                    double realizedPNL, const std::string& /*accountName*/) {
  // A position that is no number (NaN, infinite, unset) leaves the last known one in place rather
  // than pass for flat: the order logic would trade as if nothing were held. Nothing can be
  // computed from an unknown position, so the symbol refuses signals until a sane update arrives.
  const std::string& sym = contract.symbol;
  if (!(std::fabs(position) < POSITION_LIMIT)) {
    _positions.mark_unknown(sym);
    _log("Portfolio update for " + sym + " skipped: the position is not a number (" +
         shown(position) + "); signals for " + sym + " are refused until a sane one arrives");
    return;
  }
  const auto whole = static_cast<std::int64_t>(std::trunc(position));
  // The gateway keeps one position per contract month ("20270319" or "202703"): each month's line
  // is its own, or the expiring and the new month would overwrite each other on roll day.
  const std::string month = contract.lastTradeDateOrContractMonth.substr(0, 6);
  const bool usable_again = _positions.settle(sym, whole, month);
  _ledger.on_portfolio_pnl(month.empty() ? sym : sym + " " + month, unrealizedPNL, realizedPNL);
  if (usable_again) {
    _log("Position of " + sym + " from the gateway is a number again: signals for " + sym +
         " are taken");
  }
  _emit_account_state();
}

void GatewayEvents::pnl(long /*reqId*/, double /*dailyPnL*/, double unrealizedPnL,
                        double realizedPnL) {
  _ledger.on_pnl(unrealizedPnL, realizedPnL);
  _emit_account_state();
}

void GatewayEvents::execDetails(long reqId, const tws::Contract& contract,
                                const tws::Execution& execution) {
  _positions.on_execution(execution.orderId, execution.shares);
  if (!_ledger.on_execution(reqId, execution.execId)) return;
  // A fill line with a share count or price that is not a number would mislead the host.
  if (!(std::fabs(execution.shares) < POSITION_LIMIT) || !available(execution.price)) {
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

void GatewayEvents::execDetailsEnd(long reqId) {
  if (!_ledger.on_executions_end(reqId)) return;
  _emit_account_state();
}

void GatewayEvents::commissionReport(const tws::CommissionReport& report) {
  if (!_ledger.on_commission(report.execId, report.realizedPNL)) return;
  _emit_account_state();
}

void GatewayEvents::_emit_account_state() {
  _emit(account_message(_ledger.figures()));
  _emit_positions_state();
  // The readiness tail.
  const Validation validation = build_validation(_ledger.nlv(), _settings);
  _emit(validation_message(validation));
  _status.emit(validation.can_trade ? "running" : "blocked", validation.summary);
}

void GatewayEvents::_emit_positions_state() {
  _emit(positions_message(_positions.positions()));
}

// --- price feed ---------------------------------------------------------------------------------

void GatewayEvents::tickPrice(long tickerId, int field, double price,
                              const tws::TickAttrib& /*attrib*/) {
  if (const std::optional<json::Value> line = _price_feed.on_tick(tickerId, field, price)) {
    _emit(*line);
  }
}

// --- order book and position book ---------------------------------------------------------------

void GatewayEvents::openOrder(long orderId, const tws::Contract& contract, const tws::Order& order,
                              const tws::OrderState& orderState) {
  _orders.on_open_order(orderId, contract, order, orderState, _positions.tracks(orderId));
}

void GatewayEvents::openOrderEnd() {
  _orders.on_open_order_end();
}

void GatewayEvents::orderStatus(long orderId, const std::string& status, double filled,
                                double /*remaining*/, double /*avgFillPrice*/, long long /*permId*/,
                                long /*parentId*/, double /*lastFillPrice*/, int /*clientId*/,
                                const std::string& /*whyHeld*/, double /*mktCapPrice*/) {
  _positions.on_order_status(orderId, status, filled);
  report_order_lines(_out, _orders.on_status(orderId, status, filled));
}

}  // namespace quillon
