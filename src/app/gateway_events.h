// The gateway-event receiver: the one EWrapper of the bridge's client. It routes every callback to
// the components that own what it changes, in a fixed order, writes the lines the host and the
// diagnostics get, and runs the account-state refresh (account, positions, validation, then the
// status through the status memory).
// Threads: the reader thread runs every callback; connectionClosed() also on the thread that
// called disconnect() or made a request whose write failed. Our client's refusals of requests are
// returned to their callers, not reported here. Its own fields are the journal and the month-end
// step, given once on the main thread before the session connects and read unlocked after; it has
// no lock of its own, and each component it calls takes its own for one step. The requests it
// sends go through the session, from the reader thread and after every component's step: the
// barrier (reqCurrentTime) and, at its answer, the cancels of exits whose position is gone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/ledger.h"
#include "account/portfolio_filter.h"
#include "account/validation.h"
#include "broker/gateway_session.h"
#include "broker/price_feed.h"
#include "config/settings.h"
#include "host/clock.h"
#include "host/output.h"
#include "host/status_memory.h"
#include "journal/journal.h"
#include "orders/order_book.h"
#include "orders/position_book.h"
#include "tws/ewrapper.h"

namespace quillon {

class GatewayEvents : public tws::EWrapper {
 public:
  // Every reference must outlive the receiver; `session` may be built after it, since no callback
  // comes before the session connects.
  GatewayEvents(const Settings& settings, Output& out, Clock& clock, StatusMemory& status,
                Ledger& ledger, PriceFeed& price_feed, PositionBook& positions, OrderBook& orders,
                GatewaySession& session, ForeignInstruments& foreign)
      : _settings(settings),
        _out(out),
        _clock(clock),
        _status(status),
        _ledger(ledger),
        _price_feed(price_feed),
        _positions(positions),
        _orders(orders),
        _session(session),
        _foreign(foreign) {}

  // The journal, given once on the main thread before the session connects (never changed after,
  // so the reader thread reads it unlocked); `on_month_end` runs on the reader thread once the
  // month's execution list has ended and its missing fill lines are queued.
  void attach_journal(std::shared_ptr<journal::Journal> journal,
                      std::function<void()> on_month_end) {
    _journal = std::move(journal);
    _on_month_end = std::move(on_month_end);
  }

  // session
  void nextValidId(long orderId) override;
  void error(long reqId, int errorCode, const std::string& errorString,
             const std::string& advancedOrderRejectJson) override;
  void managedAccounts(const std::string& accountsList) override;
  void connectionClosed() override;
  // ledger and position book
  void updateAccountValue(const std::string& key, const std::string& val,
                          const std::string& currency, const std::string& accountName) override;
  void updatePortfolio(const tws::Contract& contract, double position, double marketPrice,
                       double marketValue, double averageCost, double unrealizedPNL,
                       double realizedPNL, const std::string& accountName) override;
  void accountDownloadEnd(const std::string& accountName) override;
  void pnl(long reqId, double dailyPnL, double unrealizedPnL, double realizedPnL) override;
  void execDetails(long reqId, const tws::Contract& contract,
                   const tws::Execution& execution) override;
  void execDetailsEnd(long reqId) override;
  void commissionReport(const tws::CommissionReport& report) override;
  // price feed
  void tickPrice(long tickerId, int field, double price, const tws::TickAttrib& attrib) override;
  // order book and position book
  void openOrder(long orderId, const tws::Contract& contract, const tws::Order& order,
                 const tws::OrderState& orderState) override;
  void openOrderEnd() override;
  // The answer to the barrier the position book asked for (order fates held for it, the exits of
  // a position gone).
  void currentTime(long time) override;
  void orderStatus(long orderId, const std::string& status, double filled, double remaining,
                   double avgFillPrice, long long permId, long parentId, double lastFillPrice,
                   int clientId, const std::string& whyHeld, double mktCapPrice) override;

 private:
  void _emit(const json::Value& message) { _out.emit(message); }
  void _log(std::string_view text) { _out.log(text); }
  // The account-state refresh: account, positions, validation, then the status through the
  // status memory.
  void _emit_account_state();
  void _emit_positions_state();
  // The account the journal files rows under: the managed account, else the one reported.
  std::string _journal_account(const std::string& reported) const;
  // The role of order `order_id` for a fill line: the order book's record, else the journal's
  // bracket; "" when neither knows it.
  std::string _fill_role(const std::string& account, long order_id);
  // A fill line whose execution the journal marks as lined once the line is in stdout.
  void _emit_journaled_fill(const FillReport& fill, const std::string& account);
  // The fill line, marked written in the journal once the host's pipe has taken it.
  void _emit_marked_fill(const FillReport& fill, const std::string& account);
  // At the end of the month's list: the month P&L from the journal, then the fill lines of
  // journaled executions never lined, oldest first.
  void _settle_month_from_journal();
  // A report naming `client_id` is about an order of this bridge's client ID.
  bool _ours(int client_id) const;
  // One of the request IDs the bridge gives its own requests (market data, executions, P&L).
  bool _is_request_id(long id) const;
  // Asks the gateway for the current time: the position book holds order fates for it.
  void _ask_barrier();
  // What an order report asks for: its lines written, then the barrier or the open-order list it
  // wants.
  void _act_on(const OrderLines& lines);
  // A bracket's position looks gone (orders/exits_without_position.h): a barrier first, then the
  // cancels at its answer.
  void _check_exits_without_position();
  // The one status line naming the orders a reconnection found lost, if any.
  void _report_lost(const std::vector<long>& lost);
  // The status alone, as the account allows it (see _emit_status).
  void _emit_readiness();
  // "blocked" or, once the account download has ended, "running".
  void _emit_status(const Validation& validation);

  const Settings& _settings;
  Output& _out;
  Clock& _clock;
  StatusMemory& _status;
  Ledger& _ledger;
  PriceFeed& _price_feed;
  PositionBook& _positions;
  OrderBook& _orders;
  GatewaySession& _session;
  ForeignInstruments& _foreign;
  std::shared_ptr<journal::Journal> _journal;  // nullptr: no journal
  std::function<void()> _on_month_end;
};

}  // namespace quillon
