// The gateway-event receiver: the one EWrapper of the bridge's client. It routes every callback to
// the components that own what it changes, in a fixed order, writes the lines the host and the
// diagnostics get, and runs the account-state refresh (account, positions, validation, then the
// status through the status memory).
// Threads: the reader thread runs every callback; connectionClosed() also on the thread that
// called disconnect() or made a request whose write failed; on_interval the session's watch
// thread. Our client's refusals of requests are returned to their callers, not reported here. Its
// own fields are the journal and the month-end step, given once on the main thread before the
// session connects and read unlocked after; the reports that wait for the account, the reader
// thread's alone; and who reads the month from the journal at the end of a connection's list of
// executions, under `_month_settle_mutex` (held for a moment, nothing called under it): the
// connecting thread (main at start-up, watch after a reconnection) that waits for that end
// (await_month_list, settle_awaited_month), so that the reader thread never waits for the
// journal's file; the reader thread itself only when no one waits any more. Each component it
// calls takes its own lock for one step (the month's start is one step of the ledger, so a
// refresh on any thread starts it once). The requests it sends go through the session, from the
// reader thread and after every component's step: the barrier (reqCurrentTime) and, at its
// answer, the cancels of exits whose position is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/ledger.h"
#include "account/portfolio_filter.h"
#include "account/validation.h"
#include "broker/gateway_session.h"
#include "broker/price_feed.h"
#include "broker/price_flow.h"
#include "broker/session_hours_book.h"
#include "config/settings.h"
#include "host/clock.h"
#include "host/output.h"
#include "host/status_memory.h"
#include "journal/journal.h"
#include "orders/gateway_margins.h"
#include "orders/order_book.h"
#include "orders/position_book.h"
#include "orders/trader.h"
#include "orders/trading_gate.h"
#include "tws/ewrapper.h"

namespace quillon {

class GatewayEvents : public tws::EWrapper {
 public:
  // Every reference must outlive the receiver; `session` may be built after it, since no callback
  // comes before the session connects.
  GatewayEvents(const Settings& settings, Output& out, Clock& clock, StatusMemory& status,
                Ledger& ledger, PriceFeed& price_feed, SessionHoursBook& session_hours,
                PositionBook& positions, OrderBook& orders, GatewaySession& session,
                ForeignInstruments& foreign)
      : _settings(settings),
        _out(out),
        _clock(clock),
        _status(status),
        _ledger(ledger),
        _price_feed(price_feed),
        _session_hours(session_hours),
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
    if (_journal) _journal_began = _journal->created_at().time_since_epoch().count();
  }
  // PROTECT_CHANGES: the trader hears each execution and status of our orders after the
  // components have taken it, so that a protected change's exits go out once its order filled.
  // Given once before the session connects.
  void protect_changes_through(Trader& trader) { _trader = &trader; }
  // The trading gate, given once on the main thread before the session connects: the daily P&L
  // goes to it, and while it is not active its line stands in for "running".
  void attach_gate(TradingGate& gate) { _gate = &gate; }
  // A change of the trading state, for the host and the diagnostics. A "running" line while the
  // account may not trade says so after it, as "blocked". Any thread.
  void announce_trading_state(const StateLine& line);
  // No journal could be had though one was wanted; given like the journal.
  void journal_unavailable() { _journal_unavailable = true; }

  // The month of the realized P&L figure moves on to the month of `at` (or of the clock, if
  // later) when that is a later one, and the figure turns null when the journal no longer holds
  // the month (a new file was started): true when the figure changed (Ledger::begin_month,
  // forget_month). Reader thread (each execution, report and refresh), watch thread, and the
  // connecting thread that reads the month from the journal.
  bool start_month_if_due(UtcMicros at);
  // At each look of the session watch: the account line of a new month at its first instant,
  // whatever the gateway says meanwhile. Watch thread.
  void on_interval();

  // The connecting thread, before it asks for the month's executions: it will read the month from
  // the journal itself once the list has ended (`on_month_end` then only tells it so).
  void await_month_list();
  // The connecting thread, once its wait for the list's end is over (ended or timed out): when the
  // list has ended, the month P&L from the journal and the fill lines of journaled executions
  // never lined, then the account state; else the reader thread does that at the list's end.
  void settle_awaited_month();

  // The gateway's margins (MARGIN_SOURCE=gateway), given once on the main thread before the session
  // connects: the answers to its what-if orders go to them, never to the order books.
  void attach_margins(GatewayMargins& margins) { _margins = &margins; }
  // What a what-if order's outcome changed: its diagnostic, its status line when it has one, and
  // the readiness judged again when the figure in use changed. Reader or watch thread.
  void report_margins(const MarginNews& news);

  // The status the account allows now: "blocked" with its reason, or "running" once signals are
  // taken (the connection's positions all known, the session taking signals, IB's link up). On
  // the reader thread after account reports, on the watch thread when a reconnection takes
  // signals again or a silent gateway answers.
  void emit_readiness() { _emit_readiness(); }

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
  // session hours
  void contractDetails(long reqId, const tws::ContractSessionDetails& details) override;
  void contractDetailsEnd(long reqId) override;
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
  // A status row of our order `order_id` of client `client_id`, timed now; the caller fills in
  // what the report says.
  journal::OrderStatusRecord _status_row(long order_id, int client_id) const;
  // The role of order `order_id` for a fill line: the order book's record, else the journal's
  // bracket (for a fill the journal brings back, where the journal is read anyway); "" when
  // neither knows it.
  std::string _fill_role(const std::string& account, long order_id);
  // A fill line whose execution the journal marks as lined once the line is in stdout. It waits
  // for no commit and reads nothing of the file, so that another process holding the journal's
  // lock or a full disk never holds back the gateway's reports (ticks, statuses, other fills).
  // Its durability needs no wait: the execution's row is queued before the line and its mark
  // after it, and the writer commits them in that order. A crash before the row's commit loses
  // row and mark together, exactly as a crash during a wait for the commit would have lost the
  // row (and the line); the gateway lists the day's executions at the next connection, which
  // journals the row again and writes the line once more (the host drops it by its exec_id). A
  // crash between the commit and the mark leaves the row unmarked: its line comes once more.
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
  // The margins the readiness check uses: the gateway's where it answered, else the table's.
  Margins _margins_now() const { return _margins != nullptr ? _margins->margins() : Margins{}; }
  // The status alone, as the account allows it (see _emit_status).
  void _emit_readiness();
  // "blocked" or, once the account download has ended, "running".
  void _emit_status(const Validation& validation);
  // The gateway's notices about its link to IB: the host's lines, and after 1101 the requests
  // again. True when the report was one.
  bool _on_link_report(int code, const std::string& text);
  // The gateway's notices about prices, and errors for our market-data requests: the contracts
  // whose prices stopped, or flow again, each named once.
  void _on_price_report(long req_id, int code, const std::string& text);
  // The symbol of one of our market-data request IDs ("" for another ID).
  std::string _market_data_symbol(long req_id) const;
  // A line that names contracts whose prices flow again, with the status the host last had.
  void _emit_prices_flow(const std::vector<std::string>& symbols);

  const Settings& _settings;
  Output& _out;
  Clock& _clock;
  StatusMemory& _status;
  Ledger& _ledger;
  PriceFeed& _price_feed;
  SessionHoursBook& _session_hours;
  PositionBook& _positions;
  OrderBook& _orders;
  GatewaySession& _session;
  ForeignInstruments& _foreign;
  Trader* _trader = nullptr;  // set with PROTECT_CHANGES only
  // Whether each contract's prices flow. Reader thread only (error reports and ticks).
  PriceFlow _price_flow;
  std::shared_ptr<journal::Journal> _journal;  // nullptr: no journal
  bool _journal_unavailable = false;           // wanted, and none could be had
  // When the journal's file began, as last seen: a new file started under the running bridge
  // changes it. Any thread.
  std::atomic<std::int64_t> _journal_began{0};
  std::function<void()> _on_month_end;
  TradingGate* _gate = nullptr;  // nullptr only in tests that build a receiver alone
  // Commission reports that came before the account was known, journaled once managedAccounts
  // names it. Reader thread only (commissionReport, managedAccounts).
  std::vector<journal::CommissionRecord> _awaiting_account;
  // Who reads the month from the journal at the list's end; under _month_settle_mutex.
  enum class MonthSettle { ByReader, Awaited, Ended };
  std::mutex _month_settle_mutex;
  MonthSettle _month_settle = MonthSettle::ByReader;
  GatewayMargins* _margins = nullptr;  // nullptr: the table's margins, no what-if order
};

}  // namespace quillon
