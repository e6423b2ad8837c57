// The paper-trading engine behind the simulated gateway: instruments and last prices, orders with
// the transmit chain, parent/child and OCA groups, time conditions against the simulator's clock,
// fills, positions and P&L. It has no socket and no thread; the server holds its lock around every
// call. Every call that changes something appends what a gateway would report to `out`, in order.
//
// Transmit chain: an order sent with transmit false is Held. When an order with transmit true
// arrives, the held orders of its chain go live with it: its parent (when it has one) and every
// held order with the same parent (or, for a parent itself, its held children). Order life: Held ->
// PreSubmitted (waiting for the parent's fill or the conditions) -> Working -> Filled; Cancelled
// from any state. A market order fills at the last price as soon as it works; a stop works until
// the last price reaches its trigger (a sell stop at or below, a buy stop at or above) and fills at
// that last price; a limit fills at the last price once that is at the limit or better. When an
// order of an OCA group fills, the group's other live orders are cancelled; a cancelled parent
// takes its unfilled children with it. DAY orders end at 17:00 New York.
//
// P&L as IB books it: the average cost includes the opening commission; realized P&L (net of
// commission) comes only from closing quantity; unrealized = (last - average) x position x
// multiplier; net liquidation = cash + realized + unrealized. The day's P&L (dailyPnL) is the
// account's realized plus unrealized now less what they were when its P&L day began: a position
// held over the reset counts from its mark at the reset, as IB's portfolio window counts it.
// Positions are booked per contract month (month_positions). With set_positions_per_month, as IB
// holds them, an order for another month of a held symbol opens a second position rather than
// closing the first; without, the fill joins the month held. With settle_at_expiry, a month's
// position is closed at the last price at 09:30 New York on its expiry day (final settlement: no
// execution, the realized P&L is booked) and its open orders are cancelled.
#pragma once

#include <cstdint>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "gateway_sim/sim_types.h"

namespace quillon::sim {

struct Instrument {
  std::string symbol;
  double multiplier = 1;
  double min_tick = 0.25;
  double start_price = 100;
  long con_id = 0;
  std::string exchange = "CME";
};

// MNQ, MES, NQ and ES with their multipliers, a 0.25 tick and plausible starting prices.
std::vector<Instrument> default_instruments();

struct EngineConfig {
  std::string account = "DU1234567";
  double cash = 1100000.0;
  double commission_per_contract = 0.62;
  long first_order_id = 1;
  long long first_perm_id = 900000001;
  std::vector<Instrument> instruments = default_instruments();
  bool settle_at_expiry = false;
  // Carry: points added to a symbol's price for a contract month ("YYYYMM"), as a later month
  // trades at a premium over the expiring one. Orders, stops, positions and market data of that
  // month see the price plus its carry; a month not named has none.
  std::map<std::string, double> month_carry;
  // The start of the P&L day holding `t` (the gateway's own midnight). Empty: the day's P&L is
  // the P&L since the engine began.
  std::function<UtcTime(UtcTime t)> pnl_day_start;
};

struct Position {
  SimContract contract;
  double quantity = 0;
  double average_price = 0;  // per unit, opening commission included
  double realized = 0;       // since the start, net of commissions
};

// What the gateway reports, in the order it happened.
struct OrderEvent {  // openOrder + orderStatus for a new status
  SimOrder order;
};
struct FillEvent {  // execDetails, orderStatus Filled, openOrder, commissionReport, account update
  SimExecution execution;
  SimOrder order;
  std::string position_key;  // the month's position it changed (see Engine::month_positions)
};
struct CancelEvent {  // orderStatus Cancelled + error 202
  SimOrder order;
};
struct ErrorEvent {
  long id = -1;
  int code = 0;
  std::string text;
};
struct SettleEvent {  // a month settled: its position update, account and P&L
  std::string book;   // month_positions() key
};
using Event = std::variant<OrderEvent, FillEvent, CancelEvent, ErrorEvent, SettleEvent>;

// The key of a month's position in month_positions(): "MNQ 20260619".
std::string book_key(const SimContract& contract);

class Engine {
 public:
  explicit Engine(EngineConfig config);

  const Instrument* instrument(const std::string& symbol) const;
  // The contract the gateway reports for `symbol` in contract month `month` ("202606" or a date).
  SimContract contract_for(const std::string& symbol, const std::string& month) const;

  void place(SimOrder order, UtcTime now, std::vector<Event>& out);
  void cancel(long order_id, UtcTime now, std::vector<Event>& out);
  // Fills a live order (working, or waiting for its parent's fill or its conditions) at the last
  // price now, as if its trigger or condition had been met: an end-of-day exit whose time has
  // come, a stop the market went through. Its OCA siblings are cancelled as on any fill. False
  // for an unknown, held or done order, or a child whose parent has not filled.
  bool fill_now(long order_id, UtcTime now, std::vector<Event>& out);
  // A person moves a working stop in TWS: its stop price becomes `aux_price`, reported like any
  // change (openOrder, orderStatus); the market may trigger it at once. False for an unknown or
  // done order, or one that is no stop.
  bool move_stop(long order_id, double aux_price, UtcTime now, std::vector<Event>& out);
  void set_price(const std::string& symbol, double price, UtcTime now, std::vector<Event>& out);
  // Releases time conditions and ends DAY orders whose day is over.
  void advance(UtcTime now, std::vector<Event>& out);

  std::optional<double> last_price(const std::string& symbol) const;
  double price_or_start(const std::string& symbol) const;
  // The price of `symbol` in the month of `expiry` ("202606" or a date): price_or_start plus
  // that month's carry.
  double month_price(const std::string& symbol, const std::string& expiry) const;
  double carry(const std::string& expiry) const;

  std::vector<SimOrder> orders() const;
  std::vector<SimOrder> open_orders() const;  // transmitted and not done, by order ID
  const std::vector<SimExecution>& executions() const { return executions_; }
  // Per symbol, the months summed (quantity, realized; the average of the month held, if one).
  std::map<std::string, Position> positions() const;
  const std::map<std::string, Position>& month_positions() const { return positions_; }
  long next_order_id() const { return next_order_id_; }
  const std::string& account() const { return config_.account; }

  double unrealized(const std::string& symbol) const;  // every month of the symbol
  double book_unrealized(const std::string& book) const;
  double unrealized_total() const;
  double realized_total() const;
  // The account's P&L since its P&L day began (see pnl_day_start).
  double daily_pnl(UtcTime now) const;
  double cash() const { return config_.cash; }
  double net_liquidation() const;

  // Scenario set-up: a past execution (reported by reqExecutions, not booked), an existing
  // position.
  void add_execution(SimExecution execution);
  void add_position(const std::string& symbol, const std::string& month, double quantity,
                    double average_price);
  std::string new_exec_id();

  // Faults. An order of another client ID, placed as it stands (the next order ID is not moved).
  void place_for_other_client(SimOrder order, UtcTime now, std::vector<Event>& out);
  // An order the gateway refused before the engine saw it spends its ID as at IB: the count moves
  // past it, and an order naming it again is a duplicate (103).
  void spend_order_id(long id);
  // Orders sent with transmit off live in the connection that sent them: when it goes they go,
  // their IDs spent. Returns their IDs.
  std::vector<long> drop_untransmitted(int client_id);
  // A restarted gateway that lost its count: the next order ID is `next`, whatever still works.
  void restart_order_ids(long next) { next_order_id_ = next; }
  // While held, market orders work without filling; releasing fills them at the last price.
  void hold_market_fills(bool held, UtcTime now, std::vector<Event>& out);
  // On: an order of two or more contracts fills in two executions (all but one, then the last).
  void set_split_fills(bool on) { split_fills_ = on; }
  // When an OCA member fills, its siblings' cancels are reported before its fill.
  void set_oca_cancel_before_fill(bool on) { oca_cancel_first_ = on; }
  // Off: one position per symbol whatever the month, a fill joins it (what tests holding "202606"
  // while the client orders its own front month expect); it keeps the key of its first month and
  // takes the month of the order that opens it again. On: as IB books it, each month its own (see
  // month_positions).
  void set_positions_per_month(bool on) { per_month_ = on; }

 private:
  void release_chain(SimOrder& sender, std::vector<long>& released);
  void settle(UtcTime now, std::vector<Event>& out);
  void settle_expired(UtcTime now, std::vector<Event>& out);
  bool conditions_met(const SimOrder& o, UtcTime now) const;
  std::optional<double> fill_price(const SimOrder& o) const;
  void fill(SimOrder& o, double price, UtcTime now, std::vector<Event>& out);
  void fill_part(SimOrder& o, double price, UtcTime now, std::vector<Event>& out, double part);
  void cancel_order(SimOrder& o, std::vector<Event>& out);
  void report(SimOrder& o, std::vector<Event>& out);
  // Before anything moves the P&L at `now`: when `now` is in a later P&L day than the last change,
  // the totals as they stand are those at the reset (nothing moved them in between).
  void roll_pnl_day(UtcTime now);

  EngineConfig config_;
  std::map<long, SimOrder> orders_;
  std::map<long, std::string> reported_;  // last status reported per order
  std::map<std::string, double> prices_;
  std::map<std::string, Position> positions_;  // by book_key
  std::vector<SimExecution> executions_;
  long next_order_id_;
  std::set<long> spent_ids_;  // refused or dropped before they became orders
  long long next_perm_id_;
  // The first part of its execution IDs, its own: see run_tag() in engine.cpp.
  std::uint32_t exec_tag_;
  unsigned exec_seq_ = 0;
  bool market_fills_held_ = false;
  bool oca_cancel_first_ = false;
  bool split_fills_ = false;
  bool per_month_ = false;
  std::optional<UtcTime> pnl_day_end_;  // the end of the P&L day of the last change
  double pnl_day_base_ = 0;             // realized plus unrealized when that day began
};

}  // namespace quillon::sim
