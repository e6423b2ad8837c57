#include "app/gateway_events.h"

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "account/fill_line.h"
#include "account/ledger_format.h"
#include "account/validation.h"
#include "broker/account_choice.h"
#include "broker/gateway_error.h"
#include "host/messages.h"
#include "host/number_format.h"
#include "journal/from_gateway.h"
#include "orders/exits_without_position.h"
#include "orders/order_record.h"
#include "orders/order_status.h"

namespace quillon {

// --- session ------------------------------------------------------------------------------------

void GatewayEvents::nextValidId(long orderId) {
  _session.on_next_valid_id(orderId);
}

void GatewayEvents::error(long reqId, int errorCode, const std::string& errorString,
                          const std::string& /*advancedOrderRejectJson*/) {
  // During the start-up, the last connection error is kept for the time-out's status.
  _session.on_connect_error(reqId, errorCode, errorString);
  // Our request IDs and order IDs are counted apart and may meet: an error about a request of ours
  // (market data, the month's executions, the P&L) says nothing about the order of the same ID.
  // A report about an order the bridge placed may end that order, in flight and at the gateway:
  // its record takes it first, and the host hears of it after the report's own diagnostic. (Our
  // own client's refusals are no callback: the trader has them from placeOrder.)
  const bool about_order = reqId > 0 && !_is_request_id(reqId);
  // A what-if order is no order of the bridge: its error is the answer its margin did not get.
  if (about_order && _margins != nullptr && _margins->owns(reqId)) {
    _log(gateway_error_log_line(classify_gateway_error(errorCode), reqId, errorCode, errorString));
    if (const auto news = _margins->on_error(reqId, errorCode, errorString)) report_margins(*news);
    return;
  }
  OrderLines order_lines;
  if (about_order) order_lines = _positions.on_order_error(reqId, errorCode, errorString);
  if (about_order && _trader) _trader->on_change_error(reqId);
  // An order the error ended is ended in the journal too: a later process would otherwise judge
  // it as an order gone unseen.
  if (_journal && order_lines.ended_by) {
    journal::OrderStatusRecord row = _status_row(reqId, _settings.IB_CLIENT_ID);
    row.status = order_lines.ended_by->status;
    row.detail = order_lines.ended_by->report;
    _journal->record_order_status(std::move(row));
  }
  const GatewayErrorClass cls = classify_gateway_error(errorCode);
  // The answer to our own cancel is no error: it is logged as what it is.
  _log(order_lines.acknowledged ? *order_lines.acknowledged
                                : gateway_error_log_line(cls, reqId, errorCode, errorString));
  if (cls == GatewayErrorClass::ConnectivityError) {
    _emit(status_message(status_kind::IB_CONNECTIVITY,
                         gateway_error_status_message(errorCode, errorString)));
  }
  if (reqId == -1 && _on_link_report(errorCode, errorString)) return _act_on(order_lines);
  _on_price_report(reqId, errorCode, errorString);
  _act_on(order_lines);
}

bool GatewayEvents::_on_link_report(int code, const std::string& text) {
  const LinkChange change = _session.on_link_report(code, text);
  switch (change) {
    case LinkChange::None:
      return false;
    case LinkChange::Lost:
    case LinkChange::StillLost:
      // Through the memory: an account update meanwhile repeats it, never "running".
      if (const std::optional<std::string> lost = _session.ib_link_lost_by()) {
        _status.emit(status_kind::IB_LINK_LOST, link_lost_status(*lost));
      }
      return true;
    case LinkChange::BackKept:
      _status.emit(status_kind::IB_LINK_BACK, link_back_status(change));
      _emit_readiness();  // "running" again, the pair before the episode or not
      return true;
    case LinkChange::BackDataLost:
      // What the gateway held is gone: positions wait for the new download, as at a connection.
      _positions.forget_download();
      _status.emit(status_kind::IB_LINK_BACK, link_back_status(change));
      _session.ask_again_after_data_lost();
      return true;
  }
  return false;
}

std::string GatewayEvents::_market_data_symbol(long req_id) const {
  // A new front month's subscriptions take request IDs past the first ones.
  if (std::optional<std::string> sym = _price_feed.symbol_of(req_id)) return *sym;
  const auto& contracts = _settings.CONTRACTS;
  if (req_id < TICK_REQ_ID_BASE ||
      req_id >= TICK_REQ_ID_BASE + static_cast<long>(contracts.size())) {
    return "";
  }
  return contracts[static_cast<std::size_t>(req_id - TICK_REQ_ID_BASE)];
}

void GatewayEvents::_on_price_report(long req_id, int code, const std::string& text) {
  std::vector<std::string> stopped;
  if (req_id == -1) {
    const PriceNotice notice = price_notice(code);
    if (notice.kind == PriceNoticeKind::FarmOk) {
      const std::vector<std::string> flowing = _price_flow.on_farm_ok(notice.farm_ok_code);
      if (!flowing.empty()) _emit_prices_flow(flowing);
      return;
    }
    if (notice.kind != PriceNoticeKind::Stopped) return;
    stopped = _price_flow.stop(enabled_contracts(_settings), notice.farm_ok_code);
  } else if (const std::string sym = _market_data_symbol(req_id);
             !sym.empty() && stops_market_data(code)) {
    stopped = _price_flow.stop({sym}, 0);
  }
  if (stopped.empty()) return;
  const std::string line = prices_stopped_text(stopped, code, text);
  _emit(status_message(status_kind::PRICES_STOPPED, line,
                       stopped.size() == 1 ? stopped.front() : std::string()));
  _log(line);
}

void GatewayEvents::_emit_prices_flow(const std::vector<std::string>& symbols) {
  // Prices say nothing of whether signals are taken: the line keeps the status the host had.
  const std::string line = prices_flow_text(symbols);
  const std::string status = _status.last_status().value_or("connected");
  _emit(status_message(StatusKind{status, status_kind::PRICES_FLOW.code}, line,
                       symbols.size() == 1 ? symbols.front() : std::string()));
  _log(line);
}

void GatewayEvents::_act_on(const OrderLines& lines) {
  report_order_lines(_out, lines);
  _positions.emit_orders_if_changed(_out);
  if (lines.barrier) _ask_barrier();
  if (lines.open_orders) {
    _orders.expect_unqueried_list();
    if (!_session.request_open_orders()) _orders.unqueried_list_not_asked();
  }
}

journal::OrderStatusRecord GatewayEvents::_status_row(long order_id, int client_id) const {
  journal::OrderStatusRecord row;
  row.account = _journal_account("");
  row.client_id = client_id;
  row.order_id = order_id;
  row.time = _clock.utc_now();
  return row;
}

bool GatewayEvents::_ours(int client_id) const {
  return client_id == _settings.IB_CLIENT_ID;
}

bool GatewayEvents::_is_request_id(long id) const {
  if (id == EXECUTIONS_REQ_ID || id == PNL_REQ_ID) return true;
  // The subscriptions in a new front month take request IDs past the first ones.
  if (_price_feed.has_request(id) || _session_hours.has_request(id)) return true;
  return id >= TICK_REQ_ID_BASE &&
         id < TICK_REQ_ID_BASE + static_cast<long>(_settings.CONTRACTS.size());
}

void GatewayEvents::managedAccounts(const std::string& accountsList) {
  _session.on_managed_accounts(accountsList);
  const std::string account = _session.account_id();
  if (account.empty() || _awaiting_account.empty()) return;
  for (auto& row : _awaiting_account) {
    row.account = account;
    _journal->record_commission(std::move(row));
  }
  _awaiting_account.clear();
}

void GatewayEvents::connectionClosed() {
  if (_margins != nullptr) _margins->on_connection_closed();
  // Positions may change while the connection is down (a stop fills): signals wait for the next
  // connection's download.
  _positions.forget_download();
  _orders.on_connection_closed();
  report_order_lines(_out, _positions.on_connection_closed());
  _positions.emit_orders_if_changed(_out);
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
  // Another instrument under a traded symbol (a stock, an option on the future) is no part of
  // the position the bridge trades from, nor of the symbol's P&L.
  if (const PortfolioLine line = classify_portfolio_line(contract); !line.counted) {
    if (_foreign.first_report(line.instrument)) _log(foreign_line_diagnostic(line, position));
    return;
  }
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
  _check_exits_without_position();
  _ledger.on_portfolio_pnl(month.empty() ? sym : sym + " " + month, unrealizedPNL, realizedPNL);
  if (usable_again) {
    _log("Position of " + sym + " from the gateway is a number again: signals for " + sym +
         " are taken");
  }
  _emit_account_state();
}

void GatewayEvents::accountDownloadEnd(const std::string& /*accountName*/) {
  // Every position is known now: the readiness the account allows is reported from here on.
  if (_positions.on_download_end()) {
    _log("Positions the gateway no longer lists are flat");
    _emit_positions_state();
  }
  _check_exits_without_position();
  _emit_readiness();
}

void GatewayEvents::pnl(long /*reqId*/, double dailyPnL, double unrealizedPnL, double realizedPnL) {
  _ledger.on_pnl(unrealizedPnL, realizedPnL);
  _emit_account_state();
  if (_gate == nullptr) return;
  if (const std::optional<StateLine> line = _gate->on_daily_pnl(dailyPnL, _clock.utc_now())) {
    announce_trading_state(*line);
  }
}

void GatewayEvents::announce_trading_state(const StateLine& line) {
  _log(line.message);
  if (line.status == "running") {
    const Validation validation = build_validation(_ledger.nlv(), _settings, _margins_now());
    std::optional<std::string> blocked = _session.account_refusal();
    if (!blocked && !validation.can_trade) blocked = validation.summary;
    // The trading state's line, blocked by what the account allows.
    if (blocked) {
      return _status.emit(StatusKind{"blocked", trading_state_kind(line).code},
                          line.message + "; " + *blocked);
    }
  }
  _status.emit(trading_state_kind(line), line.message);
}

void GatewayEvents::execDetails(long reqId, const tws::Contract& contract,
                                const tws::Execution& execution) {
  // Another API client's execution (a master client hears them) carries that client's own order
  // ID, which may be one of ours. It is not this bridge's to report or remember: its fill line
  // would name the order by an ID the host takes for ours, and the month's realized P&L is that of
  // this client's executions (the journal sums what it holds). So it is neither lined, journaled
  // nor counted; the position it changed reaches the host in the positions line, its P&L in the
  // account's day figures, which are IB's. Client ID 0 names no API client (an order entered in
  // TWS itself, whose order ID is never one of ours, or a gateway that leaves the field unset):
  // such an execution is taken as before.
  if (execution.clientId != 0 && !_ours(execution.clientId)) {
    _log("Execution " + execution.execId + " of order " + std::to_string(execution.orderId) +
         " of client " + std::to_string(execution.clientId) + " (" + execution.side + " " +
         quantity_text(execution.shares) + " " + contract.symbol +
         ") is another client's: not reported, journaled or counted");
    return;
  }
  _act_on(_positions.on_execution(execution.orderId, execution.shares, execution.execId));
  if (_trader)
    _trader->on_change_execution(execution.orderId, execution.shares, execution.price,
                                 execution.execId);
  // A stop measured from a price the market was not at triggers at once: the host hears it now,
  // not from the position gone.
  if (const auto line = _positions.wrong_side_stop(execution.orderId, execution.price)) {
    report_order_lines(_out, std::vector<StatusLine>{{status_kind::STOP_WRONG_SIDE, *line,
                                                      contract.symbol, execution.orderId}});
  }
  const std::string account = _journal ? _journal_account(execution.acctNumber) : std::string();
  const journal::ExecutionRecord record =
      journal::execution_record(account, contract, execution, _clock.utc_now());
  if (!execution.time.empty() && !journal::parse_execution_time(execution.time)) {
    _log("Execution " + execution.execId + " has a time that cannot be read ('" + execution.time +
         "'): it counts in the month it came in");
  }
  // An execution of a later month than the clock's (a gateway's clock ahead of ours) starts it.
  start_month_if_due(record.time);
  // Journaled before the line is decided: queued only, ahead of the line's mark.
  if (_journal) _journal->record_execution(record);
  if (!_ledger.on_execution(reqId, execution.execId, record.time, _clock.utc_now())) return;
  // The one record of which executions got their line: the journal's, else the ledger's. A
  // listed execution the ledger had not recorded gets its line even when claimed: only one the
  // journal brought back from an earlier process can be, and its line then comes once more, as
  // after a crash (the host drops it by its exec_id).
  const bool claimed = _journal ? _journal->claim_fill_line(execution.execId, _clock.utc_now())
                                : _ledger.claim_fill_line(execution.execId, _clock.utc_now());
  if (!claimed && reqId != EXECUTIONS_REQ_ID) return;
  std::string diagnostic;
  std::optional<FillReport> fill =
      fill_report({contract.symbol, execution.side, execution.shares, execution.price,
                   execution.orderId, execution.execId},
                  _clock.utc_now(), diagnostic);
  if (!fill) return _log(diagnostic);
  fill->role = _positions.role_of(execution.orderId);
  if (const auto when = journal::parse_execution_time(execution.time)) {
    fill->exec_time = fill_timestamp(*when);
  }
  if (_journal) return _emit_journaled_fill(*fill, account);
  _emit(fill_message(*fill));
}

std::string GatewayEvents::_journal_account(const std::string& reported) const {
  std::string account = _session.account_id();
  return account.empty() ? reported : account;
}

std::string GatewayEvents::_fill_role(const std::string& account, long order_id) {
  if (const std::string_view role = _positions.role_of(order_id); !role.empty()) {
    return std::string(role);
  }
  if (!_journal) return {};
  try {
    const auto link = _journal->bracket_of(account, _settings.IB_CLIENT_ID, order_id);
    if (!link) return {};
    if (link->entry_id == order_id) return std::string(role_text(BracketRole::Entry));
    if (link->stop_id == order_id) return std::string(role_text(BracketRole::Stop));
    if (link->eod_exit_id == order_id) return std::string(role_text(BracketRole::EndOfDay));
  } catch (const journal::JournalUnavailable&) {  // the line matters, the role does not
  }
  return {};
}

void GatewayEvents::_emit_journaled_fill(const FillReport& fill, const std::string& account) {
  // The line does not wait for the execution's commit (see the header): its row was queued
  // before it, and its mark is queued after the host's pipe has taken it, so both reach the file
  // in that order.
  // An exit of a bracket, this process's own or adopted from an earlier one, is named as the
  // bracket order it is, from its record in memory: the journal's answer for an adopted exit was
  // read once at adoption, off this thread.
  if (const std::optional<OrderSpec> order = _positions.placed_as(static_cast<long>(fill.order_id));
      order && order->bracket != 0 && order->bracket != fill.order_id) {
    _log("Fill " + fill.exec_id + " of order " + std::to_string(fill.order_id) +
         " belongs to the " + order->symbol + " bracket of entry " +
         std::to_string(order->bracket));
  }
  _emit_marked_fill(fill, account);
}

void GatewayEvents::_emit_marked_fill(const FillReport& fill, const std::string& account) {
  std::shared_ptr<journal::Journal> journal = _journal;
  _out.emit_then(fill_message(fill), [journal, account, id = fill.exec_id] {
    journal->mark_fill_written(account, id);
  });
}

bool GatewayEvents::start_month_if_due(UtcMicros at) {
  const UtcMicros start = std::max(month_start(at), month_start(_clock.utc_now()));
  // A journal holds the new month whole when it began before it; the running process has seen
  // the rest.
  const bool known = _journal ? _journal->created_at() <= start : !_journal_unavailable;
  if (_ledger.begin_month(start, known)) {
    _log("A new month began: realized_pnl_month counts from " + fill_timestamp(start) +
         (known ? "" : " and stays null: the journal does not hold the month"));
    return true;
  }
  // A journal file lost under the bridge and started anew within the month counted does not hold
  // it: the figure a restart could not state is not stated now either.
  if (!_journal) return false;
  const std::int64_t began = _journal->created_at().time_since_epoch().count();
  if (_journal_began.exchange(began) == began) return false;
  if (_journal->created_at() > _ledger.month_start() && _ledger.forget_month()) {
    _log(
        "realized_pnl_month stays null until next month: the journal began after this month "
        "started");
    return true;
  }
  return false;
}

void GatewayEvents::on_interval() {
  if (start_month_if_due(_clock.utc_now())) _emit_account_state();
}

void GatewayEvents::_settle_month_from_journal() {
  const std::string account = _journal_account("");
  start_month_if_due(_clock.utc_now());
  const UtcMicros start = _ledger.month_start();
  std::optional<double> month;
  std::set<std::string> counted;
  try {
    const UtcMicros next = month_start(start + std::chrono::days{32});
    if (!_journal->unseen_fills(account, start, next).empty()) {
      _log(
          "realized_pnl_month stays null until next month: the journal holds a fill of this "
          "month that no bridge saw");
    } else if (_journal->created_at() <= start) {
      month = _journal->month_realized_pnl(account, _settings.IB_CLIENT_ID, start);
      counted = _journal->month_counted_exec_ids(account, _settings.IB_CLIENT_ID, start);
    } else {
      _log(
          "realized_pnl_month stays null until next month: the journal began after this "
          "month started");
    }
  } catch (const journal::JournalUnavailable& e) {
    _log(std::string("realized_pnl_month stays null: the journal cannot be read (") + e.what() +
         ")");
  }
  _ledger.set_month_from_journal(month, counted);
  std::vector<journal::ExecutionRecord> missing;
  try {
    // Less those this process has written, which wait only for their mark.
    missing = _journal->take_fills_without_line(account, _settings.IB_CLIENT_ID, _clock.utc_now());
  } catch (const journal::JournalUnavailable& e) {
    _log(std::string("Fills not yet written cannot be looked up: ") + e.what());
  }
  for (const auto& e : missing) {
    std::string diagnostic;
    std::optional<FillReport> fill = fill_report(
        {e.symbol, e.side, e.qty, e.price, e.order_id, e.exec_id}, _clock.utc_now(), diagnostic);
    if (!fill) {
      _log(diagnostic);
      continue;
    }
    fill->role = _fill_role(account, e.order_id);
    fill->exec_time = fill_timestamp(e.time);
    _emit_marked_fill(*fill, account);
  }
}

void GatewayEvents::execDetailsEnd(long reqId) {
  if (reqId == EXECUTIONS_REQ_ID) _report_lost(_positions.on_executions_end());
  if (!_ledger.on_executions_end(reqId)) return;
  bool awaited = false;
  if (_journal) {
    std::lock_guard lock(_month_settle_mutex);
    awaited = _month_settle == MonthSettle::Awaited;
    if (awaited) _month_settle = MonthSettle::Ended;
  }
  // The waiting thread reads the journal (the figure shown is held meanwhile); this one goes on
  // reading the gateway.
  if (!awaited) {
    if (_journal) {
      _settle_month_from_journal();
    } else if (_journal_unavailable) {
      // What the gateway lists is its current day only: without the journal the month cannot be
      // known, and a part of it is no figure of it.
      _log("realized_pnl_month stays null: no journal this run");
      _ledger.set_month_from_journal(std::nullopt, {});
    }
    _emit_account_state();
  }
  if (_on_month_end) _on_month_end();
}

void GatewayEvents::await_month_list() {
  std::lock_guard lock(_month_settle_mutex);
  _month_settle = MonthSettle::Awaited;
}

void GatewayEvents::settle_awaited_month() {
  {
    std::lock_guard lock(_month_settle_mutex);
    const bool ended = _month_settle == MonthSettle::Ended;
    _month_settle = MonthSettle::ByReader;
    if (!ended) return;  // the reader thread settles at the list's end
  }
  _settle_month_from_journal();
  _emit_account_state();
}

void GatewayEvents::commissionReport(const tws::CommissionReport& report) {
  start_month_if_due(_clock.utc_now());
  if (_journal) {
    journal::CommissionRecord row;
    row.account = _journal_account("");
    row.exec_id = report.execId;
    if (available(report.commission)) row.commission = report.commission;
    if (available(report.realizedPNL)) row.realized_pnl = report.realizedPNL;
    // A report names no account: before the gateway has named it, the row waits for it.
    if (row.account.empty()) {
      _awaiting_account.push_back(std::move(row));
    } else {
      _journal->record_commission(std::move(row));
    }
  }
  if (!_ledger.on_commission(report.execId, report.realizedPNL)) return;
  _emit_account_state();
}

void GatewayEvents::_emit_account_state() {
  start_month_if_due(_clock.utc_now());
  _emit(account_message(_ledger.figures()));
  _emit_positions_state();
  // The readiness tail.
  const Validation validation = build_validation(_ledger.nlv(), _settings, _margins_now());
  _emit(validation_message(validation));
  _emit_status(validation);
}

void GatewayEvents::_emit_readiness() {
  _emit_status(build_validation(_ledger.nlv(), _settings, _margins_now()));
}

void GatewayEvents::report_margins(const MarginNews& news) {
  switch (news.line) {
    case MarginNews::Line::None:
      break;
    case MarginNews::Line::Fallback:
      _emit(status_message(status_kind::MARGIN_FROM_TABLE, news.text, news.symbol));
      break;
    case MarginNews::Line::Back:
      // Margins say nothing of whether signals are taken: the line keeps the status the host had.
      _emit(status_message(StatusKind{_status.last_status().value_or("connected"),
                                      status_kind::MARGIN_FROM_GATEWAY.code},
                           news.text, news.symbol));
      break;
  }
  _log(news.text);
  if (!news.changed || !(_ledger.nlv() > 0.0)) return;
  // The budget may carry every contract now, or no longer: the host's record says which.
  const Validation validation = build_validation(_ledger.nlv(), _settings, _margins_now());
  _emit(validation_message(validation));
  _emit_status(validation);
}

void GatewayEvents::_emit_status(const Validation& validation) {
  // A login that may not trade is blocked whatever its figures allow.
  if (const std::optional<std::string> refusal = _session.account_refusal()) {
    return _status.emit(account_refusal_kind(*refusal), *refusal);
  }
  // Orders sent while the gateway cannot reach IB may never get there.
  if (const std::optional<std::string> lost = _session.ib_link_lost_by()) {
    return _status.emit(status_kind::IB_LINK_LOST, link_lost_status(*lost));
  }
  // A host sends its signals on "running": it waits for the account download's end, so that no
  // signal is computed from a position not reported yet, and for the session to take signals (a
  // reconnection adopts its exits first), so that a signal sent on the line is sent.
  if (validation.can_trade && (!_positions.positions_known() || !_session.connected_to_gateway())) {
    return;
  }
  // Halted or reducing: the host's status says so rather than "Ready to trade".
  if (validation.can_trade && _gate != nullptr) {
    if (const std::optional<StateLine> line = _gate->line_unless_active()) {
      return _status.emit(trading_state_kind(*line), line->message);
    }
  }
  _status.emit(readiness_kind(validation), validation.summary);
}

void GatewayEvents::_emit_positions_state() {
  _emit(positions_message(_positions.positions()));
}

// --- session hours ------------------------------------------------------------------------------

void GatewayEvents::contractDetails(long reqId, const tws::ContractSessionDetails& details) {
  if (!_session_hours.on_details(reqId, details)) return;
  _log("Session hours of " + details.symbol + " " + details.lastTradeDateOrContractMonth + " (" +
       details.timeZoneId + "): liquid " + details.liquidHours);
}

void GatewayEvents::contractDetailsEnd(long reqId) {
  if (const auto missing = _session_hours.on_end(reqId)) _log(*missing);
}

// --- price feed ---------------------------------------------------------------------------------

void GatewayEvents::tickPrice(long tickerId, int field, double price,
                              const tws::TickAttrib& /*attrib*/) {
  // The usual case costs one test and no allocation: no contract's prices are stopped.
  if (_price_flow.any_stopped()) {
    if (const std::string sym = _market_data_symbol(tickerId); _price_flow.on_tick(sym)) {
      _emit_prices_flow({sym});
    }
  }
  if (const std::optional<json::Value> line = _price_feed.on_tick(tickerId, field, price)) {
    _emit(*line);
  }
}

// --- order book and position book ---------------------------------------------------------------

void GatewayEvents::openOrder(long orderId, const tws::Contract& contract, const tws::Order& order,
                              const tws::OrderState& orderState) {
  // The answer to a what-if order places nothing: it is no open order of anyone's, so neither the
  // sweep nor the adoption nor the order IDs' lift hears of it.
  if (_margins != nullptr && _margins->owns(orderId) && (order.whatIf || _ours(order.clientId))) {
    if (const auto news = _margins->on_answer(orderId, orderState)) report_margins(*news);
    return;
  }
  // Another client's order (reqAllOpenOrders lists them, a master client hears them) may carry one
  // of our order IDs: it lists none of ours. The order book still reports it as that client's.
  const bool ours = _ours(order.clientId);
  // An ID the gateway knows for this client is never handed out again.
  if (ours) _session.on_listed_order(orderId);
  // Its stop price as the gateway holds it now (a person may have moved it in TWS) is the one the
  // host's `orders` line shows.
  if (ours && _positions.on_open_order(orderId, order.orderType == "STP" ? order.auxPrice : 0.0)) {
    _positions.emit_orders_if_changed(_out);
  }
  _orders.on_open_order(orderId, contract, order, orderState, ours && _positions.tracks(orderId));
}

void GatewayEvents::openOrderEnd() {
  _session.on_open_order_end();
  _report_lost(_positions.on_open_orders_end());
  // Before the list's waiters hear of its end: a signal waiting for an unclear order then finds
  // it settled.
  _act_on(_positions.settle_unclear());
  _orders.on_open_order_end();
}

void GatewayEvents::_report_lost(const std::vector<long>& lost) {
  if (lost.empty()) return;
  // Never read by the gateway: none of them can work or fill, and the host must not take them as
  // sent. The position they were to reach is no longer waited for.
  std::string text = "Orders lost in the disconnection from IB Gateway (never received by it):";
  for (std::size_t i = 0; i < lost.size(); ++i) {
    text += (i == 0 ? " " : "; ") + _positions.describe(lost[i]);
  }
  _emit(status_message(status_kind::ORDERS_LOST, text));
  _log(text);
}

void GatewayEvents::orderStatus(long orderId, const std::string& status, double filled,
                                double remaining, double avgFillPrice, long long permId,
                                long /*parentId*/, double /*lastFillPrice*/, int clientId,
                                const std::string& /*whyHeld*/, double /*mktCapPrice*/) {
  // Another client's order (a master client hears of every client's) is numbered by that client:
  // its ID may be one of ours, and its status says nothing of our order. It is not journaled
  // either: the journal keeps the statuses of the orders this bridge sent.
  if (!_ours(clientId)) return;
  // A what-if order is none of them.
  if (_margins != nullptr && _margins->owns(orderId)) return;
  if (_journal) {
    journal::OrderStatusRecord row = _status_row(orderId, clientId);
    row.perm_id = static_cast<long>(permId);
    row.status = status;
    row.filled = filled;
    row.remaining = remaining;
    row.avg_fill_price = avgFillPrice;
    _journal->record_order_status(std::move(row));
  }
  _act_on(_positions.on_order_status(orderId, status, filled));
  if (_trader) _trader->on_change_status(orderId, reported_status(status), filled, avgFillPrice);
}

void GatewayEvents::currentTime(long /*time*/) {
  report_order_lines(_out, _positions.on_barrier());
  // Every report sent before the barrier has come: an exit's fill that closed the position would
  // have taken its bracket out of the count by now.
  cancel_exits_without_position(_positions, _orders, _out,
                                [this](long id) { _session.cancel_order(id); });
}

void GatewayEvents::_check_exits_without_position() {
  // A portfolio update can come before the executions that explain it (an exit's own fill): the
  // exits are cancelled only once the gateway has answered a request sent after it.
  if (_positions.exits_without_position()) _ask_barrier();
}

void GatewayEvents::_ask_barrier() {
  // Every report the gateway sent before it answers comes before the answer. Only a report from
  // the gateway (reader thread) wants one; our client's refusals are not reported here.
  _session.request_current_time();
}

}  // namespace quillon
