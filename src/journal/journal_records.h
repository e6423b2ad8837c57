// The rows the journal keeps, as plain values: what the bridge hands in and what the queries
// give back. No behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/clock.h"

namespace quillon::journal {

struct ExecutionRecord {
  std::string account;
  std::string exec_id;
  UtcMicros time{};  // the execution's own time as the gateway reports it
  long client_id = 0;
  long order_id = 0;
  long perm_id = 0;
  std::string symbol;
  std::string contract_month;  // "202606" or the full expiry date, as the contract carries it
  std::string side;            // "BOT" or "SLD", as the gateway reports it
  double qty = 0.0;
  double price = 0.0;
  bool fill_line_written = false;
};

struct CommissionRecord {
  std::string account;
  std::string exec_id;
  std::optional<double> commission;    // nullopt: not available
  std::optional<double> realized_pnl;  // nullopt: not available (an opening execution)
};

// What the order is within the bridge's own plan.
inline constexpr const char* ROLE_ENTRY = "entry";
inline constexpr const char* ROLE_STOP = "stop";
inline constexpr const char* ROLE_EOD_EXIT = "eod_exit";
inline constexpr const char* ROLE_CHANGE = "change";  // the one market order of a position change

struct OrderSentRecord {
  std::string account;
  long client_id = 0;
  long order_id = 0;
  long perm_id = 0;  // 0 until the gateway reports it
  long parent_id = 0;
  std::string oca_group;
  std::string symbol;
  std::string contract_month;
  std::string order_type;  // "MKT", "STP" ...
  std::string side;        // "BUY" or "SELL"
  double qty = 0.0;
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  std::string time_condition;  // the condition's time text, empty when none
  std::string role;            // ROLE_*
  long bracket_id = 0;         // the entry's order ID for the orders of a bracket, else 0
  UtcMicros sent{};
};

struct OrderStatusRecord {
  std::string account;
  long client_id = 0;
  long order_id = 0;
  long perm_id = 0;  // 0: not known; otherwise also recorded on the order
  UtcMicros time{};
  std::string status;  // the gateway's word: "Submitted", "Filled", "Cancelled" ...
  double filled = 0.0;
  double remaining = 0.0;
  double avg_fill_price = 0.0;
  std::string detail;  // e.g. the error that ended it
};

struct RefusalRecord {
  std::string account;
  UtcMicros time{};
  std::string line;  // the signal line as it came in
  std::string reason;
};

// An order of a bracket (its entry, stop or end-of-day exit) the journal last knew working (no
// final status, not wholly executed), with the
// position the journal last knew in its symbol: a bracket enters from flat, so the executions of
// this client's orders in the symbol from the bracket's entry on (its own, and those of a later
// change of position). The exits of a protected change (no parent, grouped under the change
// order) are sized to the whole position the change left: that position, on their other side,
// plus the executions from their own sending on.
struct UnendedOrder {
  OrderSentRecord order;
  UtcMicros last_seen{};          // its last status, else when it was sent
  std::int64_t bracket_held = 0;  // those executions, signed (BOT +, SLD -)
  bool reported = false;          // the gateway reported a status of it: it was received
};

// An order that ended while no bridge saw it, as the journal keeps it (once per order).
struct UnseenEndRecord {
  std::string account;
  long client_id = 0;
  long order_id = 0;
  long bracket_id = 0;
  std::string role;  // ROLE_*
  std::string symbol;
  bool filled = false;  // the position shows a fill the gateway no longer lists
  UtcMicros last_seen{};
  UtcMicros found{};
  // What ended, as the host was told: "MNQ stop (order 2) of bracket 1, SELL 2".
  std::string what;
};

// The orders of one bracket, found from any of them; or of a protected change (its market order
// in the entry's place, its exits grouped under it).
struct BracketLink {
  long entry_id = 0;
  bool protected_change = false;
  long stop_id = 0;      // 0 when not journaled
  long eod_exit_id = 0;  // 0 when not journaled
  UtcMicros sent{};      // when the entry was sent
  std::string symbol;
};

}  // namespace quillon::journal
