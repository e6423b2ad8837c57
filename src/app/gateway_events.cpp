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
  const bool usable_again = _positions.settle(sym, whole);
  _ledger.on_portfolio_pnl(sym, unrealizedPNL, realizedPNL);
  if (usable_again) {
    _log("Position of " + sym + " from the gateway is a number again: signals for " + sym +
         " are taken");
  }
  _emit_account_state();
}

void GatewayEvents::accountDownloadEnd(const std::string& /*accountName*/) {
  // Every position is known now: the readiness the account allows is reported from here on.
  _positions.on_download_end();
  _emit_readiness();
}

void GatewayEvents::pnl(long /*reqId*/, double /*dailyPnL*/, double unrealizedPnL,
                        double realizedPnL) {
  _ledger.on_pnl(unrealizedPnL, realizedPnL);
  _emit_account_state();
}

void GatewayEvents::execDetails(long reqId, const tws::Contract& contract,
                                const tws::Execution& execution) {
  _positions.on_execution(execution.orderId, execution.shares, execution.execId);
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
  if (reqId == EXECUTIONS_REQ_ID) _report_lost(_positions.on_executions_end());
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
  _emit_status(validation);
}

void GatewayEvents::_emit_readiness() {
  _emit_status(build_validation(_ledger.nlv(), _settings));
}

void GatewayEvents::_emit_status(const Validation& validation) {
  // A host sends its signals on "running": it waits for the account download's end, so that no
  // signal is computed from a position not reported yet.
  if (validation.can_trade && !_positions.positions_known()) return;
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
  _positions.on_open_order(orderId);
  _orders.on_open_order(orderId, contract, order, orderState, _positions.tracks(orderId));
}

void GatewayEvents::openOrderEnd() {
  _report_lost(_positions.on_open_orders_end());
  _orders.on_open_order_end();
}

void GatewayEvents::_report_lost(const std::vector<long>& lost) {
  if (lost.empty()) return;
  // Never read by the gateway: none of them can work or fill, and the host must not take them as
  // sent. The position they were to reach is no longer waited for.
  std::string text = "Orders lost in the disconnection from IB Gateway (never received by it):";
  for (std::size_t i = 0; i < lost.size(); ++i) {
    text += (i == 0 ? " " : "; ") + _orders.describe(lost[i]);
  }
  _emit(status_message("error", text));
  _log(text);
}

void GatewayEvents::orderStatus(long orderId, const std::string& status, double filled,
                                double /*remaining*/, double /*avgFillPrice*/, long long /*permId*/,
                                long /*parentId*/, double /*lastFillPrice*/, int /*clientId*/,
                                const std::string& /*whyHeld*/, double /*mktCapPrice*/) {
  _positions.on_order_status(orderId, status, filled);
  report_order_lines(_out, _orders.on_status(orderId, status, filled));
}

}  // namespace quillon
