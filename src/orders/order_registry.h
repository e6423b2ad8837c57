// The order registry: one record per order the bridge placed or adopted (orders/order_record.h),
// and the two views that read them: the orders in flight per symbol (orders/in_flight.h) and the
// fates of the bridge's brackets (orders/order_fates.h). Each report goes once through the
// record's transition function, then to the views, and the registry answers with what its caller
// must write: the host's lines, the diagnostics of reports the record contradicts, and whether to
// ask the gateway for a barrier. Grows by one small record per order placed.
//
// Pure: no lock, no I/O. The position book (orders/position_book.h) keeps one under its lock:
// the trader registers, sends and cancels orders (main thread), the gateway's reports come from
// the reader thread (and our client's own "not sent" refusal from the main thread, inside
// placeOrder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/messages.h"
#include "orders/in_flight.h"
#include "orders/order_fates.h"
#include "orders/order_record.h"

namespace quillon {

// What the caller of a report must write or do.
struct OrderLines {
  std::vector<StatusLine> lines;         // `status` "error" messages, each also a diagnostic
  std::vector<std::string> diagnostics;  // reports the order's record contradicts, stderr only
  // Lines of this report wait for a barrier: the caller asks the gateway for the current time,
  // whose answer is the barrier (see OrderFates::take_barrier_wanted).
  bool barrier = false;
  // An error of an order in flight did not say whether it stands: the caller asks the gateway for
  // the open-order list, whose end settles it (OrderRegistry::settle_unclear).
  bool open_orders = false;
  // The report answers the bridge's own cancel (202, 10147, 10148, 161 after its cancel
  // request), or is a 202 the bridge expects (the exit's OCA sibling filled, its parent ended
  // unfilled): the diagnostic to log in place of the gateway's ERROR line.
  std::optional<std::string> acknowledged;
  // The report ended the order (a refusal, or a cancel told by an error code), and no status of
  // the order's own may follow (a child refused with its parent has none): the status word the
  // journal keeps as its end ("Inactive", "Cancelled") and the report.
  struct ErrorEnd {
    std::string status;
    std::string report;
  };
  std::optional<ErrorEnd> ended_by;
};

// A bracket whose entry has filled and whose exits, none of which executed anything, still work
// without the bridge having asked to cancel them: what guards the position it entered. After a
// reconnection an exit counts as working only once this connection has shown it working.
struct StandingBracket {
  std::string symbol;
  std::string month;  // the entry's contract month ("" when not known)
  long entry = 0;
  Side entry_side = Side::Buy;
  long stop = 0;  // 0: not working
  long eod = 0;   // 0: not working
};

class OrderRegistry {
 public:
  // Before the order is sent, so that an early report finds it. A bracket's entry comes first.
  void placed(const OrderSpec& order);
  // The exits of a bracket entered elsewhere (an earlier process), found working with the entry
  // filled: followed from now on like the bridge's own. Orders already known stay as they are.
  // `exit_side` and `qty` are the exits', `stop_price` the stop's as the open-order list showed
  // it (0: none given).
  void adopted(const std::string& symbol, long entry, long stop, long eod, Side exit_side,
               std::int64_t qty, const std::string& month = "", double stop_price = 0);
  // The placed order `id` is about to be sent: with `reported` set, to move its symbol from the
  // reported position to `target`; unset, a bracket exit, followed for what it executes.
  void on_sent(long id, std::optional<std::int64_t> reported, std::int64_t target);
  // Before the bridge sends its own cancel: the order's end is then expected.
  void cancel_requested(long id);

  // The gateway's reports. Those of orders not placed here give nothing.
  // orderStatus: `reported` what its status means (orders/order_status.h), `text` the status as
  // the gateway wrote it, `filled` the cumulative quantity filled.
  OrderLines on_status(long id, OrderStatus reported, std::string_view text, double filled);
  // execDetails; an `exec_id` counted before for the order is ignored, an empty one always counts.
  OrderLines on_execution(long id, double shares, const std::string& exec_id);
  // An error report carrying the order's ID; acknowledgements and warnings change nothing. A
  // code the error table does not list is told to the host, and leaves an order in flight
  // unclear until its next status, an execution or an open-order list settles it.
  OrderLines on_error(long id, int code, std::string_view text);
  // Our own client did not send the order (`why`: "error 504: Not connected"): it is dead,
  // nothing can come of it. Every path that finds an order not sent ends here.
  OrderLines on_not_sent(long id, const std::string& why);
  // A bracket's chain stopped at `ids[failed]`: the orders sent before it are held by the gateway
  // and never transmitted (the last order releases them), the ones after it were never sent.
  void on_chain_cut(std::span<const long> ids, std::size_t failed);
  // The answer to a barrier came, or the connection is gone (no answer will come): the lines held
  // for it.
  std::vector<StatusLine> on_barrier();

  // The in-flight view (see InFlight).
  std::optional<std::int64_t> target(const std::string& sym) const {
    return _in_flight.target(sym);
  }
  // True while `id` is in flight.
  bool tracks(long id) const;
  void on_portfolio(const std::string& sym, std::int64_t position);
  // A reconnection's check (see InFlight::begin_check): the listings of its open-order list, and
  // its end once both lists are in, which returns the lost orders.
  void begin_check();
  // `stop_price`: the price the listing's report gave (0: none). True when it moved a working
  // stop's trigger, which the `orders` line shows.
  bool on_listed(long id, double stop_price = 0);
  std::vector<long> end_check();
  // The end of an open-order list: each unclear order stands if the list held it, else it is
  // over (refused, or gone once something of it executed). The lines of both.
  OrderLines settle_unclear();
  // The unclear orders of `sym` still working, in ID order: a signal for it waits for them.
  std::vector<long> unclear(const std::string& sym) const;

  // "Order 1002 SELL 2 MNQ STP (stop of bracket 1001)"; "Order 7" for an order not placed here.
  std::string describe(long id) const;
  // The order as placed or adopted (its symbol, role and bracket); nullopt for one not placed here.
  std::optional<OrderSpec> placed_as(long id) const;
  // Every standing bracket, by the entry's ID. An exit that executed anything leaves its bracket
  // out: its OCA group is at work, and the position it closed is its own doing.
  std::vector<StandingBracket> standing_brackets() const;
  // The status `id` ended with and what it executed; nullopt while it works or when it was not
  // placed here.
  std::optional<std::pair<OrderStatus, double>> end_of(long id) const;
  // Every order still working, in ID order (the host's `orders` line).
  std::vector<WorkingOrder> working_orders() const;
  // The record of `id`, or nullptr for an order not placed or adopted here.
  const OrderRecord* record(long id) const;
  // Why our own client did not send `id` ("error 504: Not connected"), else nullopt.
  std::optional<std::string> refusal(long id) const;
  // An execution of the entry `id` at `fill_price` shows its bracket's stop on the wrong side of
  // the market (orders/stop_reference.h): the host's line, once per bracket; else nullopt (not an
  // entry, a stop whose price is not known, or told already).
  std::optional<std::string> wrong_side_stop(long id, double fill_price);

 private:
  // The event through the record's transition, its diagnostic if it contradicts the status, and
  // for a followed order the in-flight view's consequences: `ends_chain` when an end by this event
  // may leave the chain's held entry untransmitted (a status, an error, our client's refusal).
  Transition _apply(OrderRecord& record, const OrderEvent& event, OrderLines& out, bool ends_chain);

  // An order in flight whose error report did not say whether it stands, until something does.
  struct Unclear {
    std::string report;   // "error 463: ..."
    bool listed = false;  // an open-order list held it since the report
  };
  // The order has been settled: `stands` or not, the line that says so.
  void _settled(long id, bool stands, std::string_view how, OrderLines& out);

  OrderRecords _records;
  std::map<long, Unclear> _unclear;
  // The brackets (by entry ID) whose stop was told on the wrong side of the entry's fill.
  std::set<long> _wrong_side_told;
  InFlight _in_flight;
  OrderFates _fates;
};

}  // namespace quillon
