// Plain records shared by the paper engine and the message encoders: a contract as the simulator
// reports it, an order with its working state, and one execution. No behaviour beyond naming.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "gateway_sim/wire.h"

namespace quillon::sim {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

struct SimContract {
  long con_id = 0;
  std::string symbol;
  std::string sec_type = "FUT";
  std::string expiry;  // full date, yyyymmdd
  double strike = 0;   // options only
  std::string right;   // options only: "C" or "P"
  std::string multiplier;
  std::string exchange;
  // What updatePortfolio names as the exchange (it carries no other): empty for the simulated
  // futures, as IB often leaves it for them.
  std::string primary_exchange;
  std::string currency = "USD";
  std::string local_symbol;
  std::string trading_class;
};

// One order condition as the client sent it: type, conjunction, then the type's own fields in wire
// order (for a time condition: isMore, time).
struct SimCondition {
  int type = 0;
  std::string conjunction = "a";
  std::vector<std::string> values;
};

enum class OrderPhase {
  Held,          // sent with transmit false; waits for its chain's transmitting order
  PreSubmitted,  // transmitted; waits for its parent to fill or its conditions to be met
  Working,       // live at the exchange: market, stop or limit
  Filled,
  Cancelled,
};

struct SimOrder {
  long order_id = 0;
  int client_id = 0;
  long long perm_id = 0;
  SimContract contract;
  std::string action;  // BUY / SELL
  double quantity = 0;
  std::string order_type;  // MKT, STP, LMT
  double lmt_price = kUnsetDouble;
  double aux_price = kUnsetDouble;
  std::string tif;  // DAY, GTC
  std::string oca_group;
  int oca_type = 0;
  std::string account;
  std::string order_ref;
  long parent_id = 0;
  long long parent_perm_id = 0;  // the parent's permanent ID (0: no parent)
  bool transmit = true;
  bool outside_rth = false;
  std::vector<SimCondition> conditions;
  bool conditions_ignore_rth = false;
  bool conditions_cancel_order = false;
  // The orderState's nine margin texts (before, change, after of initial, maintenance and equity
  // with loan) of a what-if answer; empty for an order, whose margins are not computed.
  std::vector<std::string> what_if_margins;

  OrderPhase phase = OrderPhase::Held;
  double filled = 0;
  double avg_fill_price = 0;
  double last_fill_price = 0;
  std::optional<UtcTime> expires;  // DAY orders: the end of the trading day they were placed in

  bool done() const { return phase == OrderPhase::Filled || phase == OrderPhase::Cancelled; }
  // What the gateway reports: "PreSubmitted", "Submitted", "Filled", "Cancelled" ("" when held).
  std::string status() const;
};

// An instrument the account holds besides the simulated futures, often under one of their symbols
// (100 shares of a stock named ES, options on MNQ futures): the account download lists it with
// its own security type, as IB lists every holding. It is never traded and never priced.
struct ForeignHolding {
  std::string symbol;
  std::string sec_type;  // STK, FOP, OPT, FUT (then on another exchange) ...
  double quantity = 0;
  std::string exchange;  // sent as the primary exchange; may be empty
};

struct SimExecution {
  std::string exec_id;
  long order_id = 0;
  int client_id = 0;
  long long perm_id = 0;
  SimContract contract;
  std::string side;  // BOT / SLD
  double shares = 0;
  double price = 0;
  double cum_qty = 0;
  double avg_price = 0;
  UtcTime time{};
  std::string account;
  std::string order_ref;
  double commission = 0;
  double realized_pnl = kUnsetDouble;  // not available on opening fills
};

}  // namespace quillon::sim
