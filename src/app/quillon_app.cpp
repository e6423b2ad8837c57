// Construction of QuillonApp and the session's connection steps it wires.
#include "app/quillon_app.h"

#include "account/validation.h"
#include "broker/refused_request.h"
#include "config/contract.h"
#include "host/messages.h"
#include "orders/order_templates.h"
#include "orders/session_close.h"
#include "orders/trading_day.h"

namespace quillon {

QuillonApp::QuillonApp(const Settings& settings, Output& out, Clock& clock)
    : _settings(settings),
      _out(out),
      _clock(clock),
      _status(out),
      _price_feed(_settings.CONTRACTS, clock),
      _session_hours(_settings.CONTRACTS),
      _orders(_settings.IB_CLIENT_ID),
      _gate(TradingLimits{_settings.MAX_DAILY_LOSS, _settings.MAX_ORDERS_PER_DAY}),
      _events(_settings, out, clock, _status, _ledger, _price_feed, _session_hours, _positions,
              _orders, _session, _foreign),
      _client(&_events),
      _trader(_settings, out, clock, _client, _session, _status, _ledger, _price_feed,
              _session_hours, _positions, _orders, _gate),
      _session(_settings, out, clock, _client, _status,
               SessionSteps{[this](bool reconnected) { _on_connected(reconnected); },
                            [this] { _on_responding(); }, [this] { _on_interval(); },
                            [this] { _events.emit_readiness(); },
                            [this] { subscribe_ticks(_price_feed, _client, _clock, _out); }}) {
  _client.setProtocolChoice(_settings.IB_PROTOCOL);
  if (_settings.MARGIN_SOURCE == MarginSource::Gateway) {
    _margins = std::make_unique<GatewayMargins>(enabled_contracts(_settings));
    _events.attach_margins(*_margins);
    _trader.attach_margins(*_margins);
  }
  _events.attach_gate(_gate);
}

void QuillonApp::watch_trading_state(const std::optional<std::string>& journal_path) {
  // Without a journal the watch still ends the day's limits at 18:00 New York.
  if (!journal_path && !_settings.MAX_DAILY_LOSS && !_settings.MAX_ORDERS_PER_DAY) return;
  TradingStateWatch::Hooks hooks;
  hooks.announce = [this](const StateLine& line) { _events.announce_trading_state(line); };
  hooks.flatten = [this] {
    std::lock_guard turn(_trading_turn);
    return _trader.flatten();
  };
  _watch = std::make_unique<TradingStateWatch>(journal_path, _gate, _clock, _out, std::move(hooks));
  _watch->start();
  if (const std::optional<StateLine> line = _gate.line_unless_active()) {
    _out.log(line->message);
  }
}

void QuillonApp::attach_journal(std::shared_ptr<journal::Journal> journal) {
  if (!journal) return;
  _journaled = true;
  _trader.attach_journal(journal);
  _events.attach_journal(std::move(journal), [this] { _month_end.set(); });
}

void QuillonApp::_on_connected(bool reconnected) {
  // Orders sent from here on are this connection's own, not ones that may have ended unseen.
  const UtcMicros connected_at = _clock.utc_now();
  // Until this connection has checked for fills no bridge saw, the month figure shown stays as it
  // is: the journal's sum could be wrong.
  if (_journaled) _ledger.hold_month();
  // After a reconnection, until the end of the month's executions below: what filled while away
  // is reported once.
  if (reconnected) _ledger.begin_catch_up();
  // The orders in flight are checked against the reconnection's open-order list and executions.
  if (reconnected) _positions.begin_reconnection_check();
  subscribe_ticks(_price_feed, _client, _clock, _out);
  _ask_session_hours(true);
  _month_end.clear();
  // This thread reads the month from the journal once the list has ended, not the reader.
  if (_journaled) _events.await_month_list();
  _request_month_executions();
  _trader.adopt_live_exits();
  // The day's order cap counts the orders of earlier runs within the trading day.
  if (_watch && _settings.MAX_ORDERS_PER_DAY) {
    const std::int64_t sent =
        _watch->orders_sent_today(_session.account_id(), _settings.IB_CLIENT_ID);
    if (const std::optional<StateLine> line = _gate.on_journaled_orders(sent, _clock.utc_now())) {
      _events.announce_trading_state(*line);
    }
  }
  // The fills missed while no bridge ran reach the host before its first signal is read.
  if (!_journaled) return;
  const bool listed = _month_end.wait_for(MONTH_LIST_WAIT);
  if (!listed) {
    _out.log("The month's executions did not end within " +
             std::to_string(MONTH_LIST_WAIT.count()) + " s; signals are taken without them");
  }
  _events.settle_awaited_month();
  _trader.check_unseen_ends(connected_at, listed);
  if (_ledger.release_month()) _out.emit(account_message(_ledger.figures()));
}

void QuillonApp::_request_month_executions() {
  tws::ExecutionFilter filter;
  filter.time = _ledger.executions_since(_clock.utc_now());
  filter.clientId = _settings.IB_CLIENT_ID;
  log_refused(_out, -1, _client.reqExecutions(static_cast<int>(EXECUTIONS_REQ_ID), filter));
}

void QuillonApp::_on_responding() {
  // The host's status goes back to what the account allows, so that it does not show the gateway
  // as silent until the next account update, and a later episode is seen anew.
  _events.emit_readiness();
}

void QuillonApp::_on_interval() {
  _events.on_interval();
  for (const json::Value& line : _price_feed.due_ticks()) _out.emit(line);
  // A process that runs across the roll trades the new month from its first instant: its prices
  // are asked for then, not at the next reconnection.
  follow_front_month(_price_feed, _client, _clock, _out);
  // The day's session hours, asked for when the New York date moves on.
  _ask_session_hours(false);
  _ask_margins();
}

void QuillonApp::_ask_margins() {
  if (!_margins) return;
  for (const MarginNews& news : _margins->expire(_clock.monotonic_seconds())) {
    _events.report_margins(news);
  }
  // Only while signals are taken: the position held decides the what-if order's side, and it is
  // known once the connection's account download has ended.
  if (!_session.connected_to_gateway() || !_positions.positions_known()) return;
  const std::chrono::sys_days day = trading_day_of(_clock.utc_now()).date;
  const auto month_of = [this](const std::string& sym) {
    return _make_contract(sym, _clock).lastTradeDateOrContractMonth;
  };
  for (const std::string& sym : _margins->due(day, month_of)) {
    const tws::Contract contract = _make_contract(sym, _clock);
    if (!_client.carriesWhatIf()) {
      _events.report_margins(_margins->cannot_ask(
          sym, day, contract.lastTradeDateOrContractMonth,
          "this connection's placeOrder does not carry the what-if flag, so it "
          "would place a real order"));
      continue;
    }
    long id = 0;
    try {
      id = _session.next_id();
    } catch (const OrderIdError& e) {
      _out.log("No what-if order for the initial margin of " + sym + ": " + e.what());
      continue;
    }
    // Added to the position held, so that its margin change is one more contract's, not the
    // release of a reduction.
    const Side side = _positions.snapshot(sym).reported < 0 ? Side::Sell : Side::Buy;
    tws::Order order = _market_order(side, 1);
    order.orderId = id;
    order.whatIf = true;
    order.account = _settings.IB_ACCOUNT.value_or("");
    // Recorded before it goes out: the answer may come before placeOrder returns.
    _margins->asked(sym, id, day, contract.lastTradeDateOrContractMonth,
                    _clock.monotonic_seconds());
    _out.log("Asking IB Gateway for the initial margin of " + sym + " " +
             contract.lastTradeDateOrContractMonth + ": what-if order " + std::to_string(id) +
             " (" + std::string(side_text(side)) + " 1, places nothing)");
    try {
      const tws::RequestOutcome outcome = _client.placeOrder(id, contract, order);
      if (!outcome.sent()) {
        log_refused(_out, id, outcome);
        _margins->not_sent(id);
      }
    } catch (const std::exception& e) {
      _out.log("What-if order " + std::to_string(id) + " not sent: " + e.what());
      _margins->not_sent(id);
    }
  }
}

void QuillonApp::_ask_session_hours(bool new_connection) {
  const int version = _client.serverVersion();
  if (!tws::contractDetailsLayoutKnown(version)) {
    if (new_connection) {
      _out.log("Contract details are not asked at server version " + std::to_string(version) +
               " (their layout is not proven there): end-of-day exits keep the strategy's close");
    }
    return;
  }
  for (const auto& [req_id, sym] :
       _session_hours.due(new_york_date(_clock.utc_now()), new_connection)) {
    log_refused(_out, req_id,
                _client.reqContractDetails(static_cast<int>(req_id), _make_contract(sym, _clock)));
  }
}

}  // namespace quillon
