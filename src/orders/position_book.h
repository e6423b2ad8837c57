// The position book: the positions the gateway reported, per symbol and contract month (the gateway
// keeps a position per month: on roll day the expiring and the new month can both be reported),
// the symbols whose reported position is no number, and the record of every order the bridge
// placed, with the orders in flight and the fates of its brackets (orders/order_registry.h).
// One lock for all of them, so that a signal's snapshot of a symbol and a portfolio update's
// settle are each one step, and each report about an order is taken by its one record in one
// step. Lock: its own mutex `_lock`; nothing is called while it is held, and it does no I/O: the
// lines to write are returned. Written by the reader thread (portfolio, execution, order status
// and error reports, open-order lists), by the main thread (orders placed, sent and cancelled,
// orders that did not go out, our client's own refusal reported from inside placeOrder) and by
// exit adoption (main thread at start-up, watch thread after a reconnection); read by the main
// thread (signals, the lines naming an order) and the reader (open orders). The exits of a
// position gone are taken (their cancels requested) by the reader thread at a barrier's answer
// and by exit adoption; the cancels themselves are sent by the caller, after the lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/output.h"
#include "orders/live_exits.h"
#include "orders/order_registry.h"
#include "orders/order_types.h"

namespace quillon {

class PositionBook {
 public:
  // What a signal needs to know of `sym`, read in one step.
  struct Snapshot {
    std::int64_t reported = 0;              // the reported position, 0 before any report
    bool unknown = false;                   // the last report was no number: signals are refused
    std::optional<std::int64_t> in_flight;  // the target of orders in flight, if any
    // The contract month ("YYYYMM") the reported position is held in, the earliest when several
    // months hold one; nullopt when none is held or the gateway named no month.
    std::optional<std::string> held_month;
  };
  Snapshot snapshot(const std::string& sym) const;

  // A portfolio update whose position is no number: the last known position stays.
  void mark_unknown(const std::string& sym);
  // A sane position from a portfolio update, for the contract month `month` ("YYYYMM", or "" when
  // the gateway named none). A symbol's reported position is the sum over its months. True when
  // `sym` was unknown until now.
  bool settle(const std::string& sym, std::int64_t position, const std::string& month = "");
  // Every reported position, the months of a symbol summed, in ascending byte order of the symbol
  // ("ES", "MES", "MNQ", "NQ").
  std::vector<std::pair<std::string, std::int64_t>> positions() const;
  // The end of the account download (accountDownloadEnd): the gateway has reported every position
  // it holds. Account values may come before the positions, so that until then a signal would be
  // computed from a position that is not known yet. A month the download did not report is held
  // no more (closed while the connection was down, on a day the gateway no longer lists): true
  // when such a month was held until now.
  bool on_download_end();
  // The connection is gone: what changed meanwhile is known only from the next download.
  void forget_download();
  bool positions_known() const;

  // --- the orders (see OrderRegistry) ---------------------------------------------------------
  // Before the order is sent, so that an early report finds it. A bracket's entry comes first.
  void placed(const OrderSpec& order);
  // The placed order `id` is about to be sent: with `reported` set (the reported position), to
  // move its symbol to `target`; unset, a bracket exit, followed for what it executes.
  void on_sent(long id, std::optional<std::int64_t> reported, std::int64_t target);
  // Before the bridge sends its own cancel of `id`.
  void cancel_requested(long id);
  // The exits of a bracket entered by an earlier process (or before a gateway restart), found live
  // at connection: followed from now on like the bridge's own, unless they are known already.
  // `exit_side` and `qty` are the exits'.
  void follow_adopted(const std::string& sym, const LiveExits& exits, Side exit_side,
                      std::int64_t qty, const std::string& month = "", double stop_price = 0);

  // A bracket whose position is gone: its entry filled, yet the position in the entry's month is
  // flat or on the other side (closed by another client or by hand in TWS). Its working exits
  // would now open a position. Told only from a whole account download, for a symbol with no
  // order of the bridge in flight (those move the position too: their target, not the report,
  // is what the symbol is to hold) and with a position that is a number. A position only reduced
  // keeps its exits.
  struct GoneExits {
    std::string symbol;
    std::string month;
    std::int64_t position = 0;  // in `month`
    long entry = 0;
    Side entry_side = Side::Buy;
    long stop = 0;  // the working exits; 0: that exit is not working
    long eod = 0;
  };
  // True when some bracket's position is gone (nothing is changed).
  bool exits_without_position() const;
  // The brackets whose position is gone, their exits' cancel requested in the same step, so that
  // each is cancelled once and its end is expected. The caller sends the cancels.
  std::vector<GoneExits> take_exits_without_position();
  // The gateway's reports about the bridge's own orders (the caller leaves out those of other
  // client IDs, whose order IDs may be ours too). `status` is the gateway's word (read here, the
  // TWS edge); `filled` the cumulative quantity filled. An error report's code decides what it
  // means (orders/order_error_class.h); our client's own refusal (504, 509, 579) is the not-sent
  // transition below.
  OrderLines on_order_status(long id, const std::string& status, double filled);
  OrderLines on_execution(long id, double shares, const std::string& exec_id = {});
  // The line for an entry's execution at `fill_price` that shows its stop on the wrong side of
  // the market, once per bracket (see OrderRegistry::wrong_side_stop).
  std::optional<std::string> wrong_side_stop(long id, double fill_price);
  OrderLines on_order_error(long id, int code, const std::string& text);
  // Our own client did not send `id`: `why` is its refusal ("error 504: Not connected") or what
  // placeOrder raised. The one transition that marks an order not sent.
  OrderLines on_not_sent(long id, const std::string& why);
  // A bracket's chain stopped at `ids[failed]` (see OrderRegistry::on_chain_cut).
  void on_chain_cut(std::span<const long> ids, std::size_t failed);
  // The answer to the barrier came: the lines held for it.
  std::vector<StatusLine> on_barrier();
  // The connection is gone: the answer to a barrier will never come; the lines held for one.
  std::vector<StatusLine> on_connection_closed();
  // "Order 1002 SELL 2 MNQ STP (stop of bracket 1001)"; "Order 7" for an order not placed here.
  std::string describe(long id) const;
  // The status `id` ended with and what it executed (see OrderRegistry::end_of).
  std::optional<std::pair<OrderStatus, double>> end_of(long id) const;
  // The order as placed here or adopted (see OrderRegistry::placed_as).
  std::optional<OrderSpec> placed_as(long id) const;
  // True while `id` is in flight.
  bool tracks(long order_id) const;

  // A reconnection's check of the orders in flight (see InFlight::begin_check): armed before the
  // reconnection's requests go out; the open orders it lists, the end of that list and the end of
  // the month's executions come from the reader thread. The check runs once both lists have
  // ended; the end that completes them returns the orders lost in the disconnection (else none).
  void begin_reconnection_check();
  // An order of the gateway's open-order list (any list: the check reads the reconnection's), or
  // its openOrder when its terms change; `stop_price` the price it shows (0: none). True when a
  // stop's price changed: the `orders` line is then written again.
  bool on_open_order(long order_id, double stop_price = 0);
  std::vector<long> on_open_orders_end();
  // At the end of any open-order list, after on_open_orders_end: the orders whose error did not
  // say whether they stand are settled by it (see OrderRegistry::settle_unclear).
  OrderLines settle_unclear();
  // The orders of `sym` whose fate an error left unclear: a signal for it waits for them.
  std::vector<long> unclear(const std::string& sym) const;
  std::vector<long> on_executions_end();

  // The role of the bridge's order `id` as host lines name it ("entry", "stop", "eod_exit",
  // "change"); "" for an order not placed or adopted here.
  std::string_view role_of(long id) const;
  // Protocol version 2: writes the `orders` line when the bridge's working orders differ from the
  // list last written. Any thread; its own lock `_orders_line_lock` is taken first and held while
  // the list is read (under `_lock`, for that step) and the line queued, so that lines written by
  // two threads leave in the order their lists were read. Nothing for a version 1 host.
  void emit_orders_if_changed(Output& out) const;

 private:
  mutable std::mutex _lock;
  // The reported position of each symbol by contract month. Entries are never removed.
  std::map<std::string, std::map<std::string, std::int64_t>> _open_positions;
  // The sum of a symbol's months; under `_lock`.
  std::int64_t _reported(const std::string& sym) const;
  // The position held in `month` (the sum when the month or the gateway's months are not known);
  // under `_lock`.
  std::int64_t _held_in(const std::string& sym, const std::string& month) const;
  std::vector<GoneExits> _gone_exits() const;
  std::set<std::string> _unknown_positions;
  // Every order's record, the orders in flight and the brackets' fates; under `_lock`.
  OrderRegistry _registry;
  bool _positions_known = false;
  // (symbol, month) settled since the connection began: at the download's end, the others are 0.
  std::set<std::pair<std::string, std::string>> _settled_in_download;
  // While a reconnection's check is armed: which of its two lists have ended.
  bool _checking = false;
  bool _open_orders_ended = false;
  bool _executions_ended = false;

  std::vector<long> _end_check_if_complete();

  mutable std::mutex _orders_line_lock;
  // The list the last `orders` line showed; under `_orders_line_lock`.
  mutable std::optional<json::Value> _orders_line;
};

// Each line as a direct `status` "error" message and as a diagnostic.
void report_order_lines(Output& out, const std::vector<StatusLine>& lines);
// The lines and the diagnostics of an order report (its barrier is the caller's to ask for).
void report_order_lines(Output& out, const OrderLines& lines);

}  // namespace quillon
