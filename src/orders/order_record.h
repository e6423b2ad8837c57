// One record per order the bridge placed (or adopted), and the one transition function that every
// report about it goes through: the gateway's status reports, executions and errors, the bridge's
// own cancel request and our client's refusal to send, and what a reconnection's lists show.
// Everything that asks "has this order ended? how much of it executed?" reads this record.
//
// Pure: no lock, no I/O. The order registry (orders/order_registry.h) keeps the records, inside
// the position book's lock. A report that contradicts the record's status (a Cancelled after
// Filled) is not taken: apply() returns the diagnostic for the caller to log.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "orders/order_types.h"

namespace quillon {

// An order as the bridge placed it.
struct OrderSpec {
  long id = 0;
  std::string symbol;
  Side side = Side::Buy;
  std::int64_t quantity = 0;
  OrderKind kind = OrderKind::Market;
  BracketRole role = BracketRole::Single;
  long bracket = 0;       // the entry's ID for the three orders of a bracket, else 0
  bool transmits = true;  // sent with the transmit flag: the last order of its chain
  // The contract month it trades ("YYYYMM"; "" when not known): the gateway keeps a position per
  // month, and a bracket's exits guard the one in the month of their entry.
  std::string month;
  // A stop's trigger price: as sent, then as the gateway's open orders last showed it (a person
  // may move a stop in TWS; an adopted stop is known only from there). 0: not known.
  double trigger = 0.0;
};

struct OrderRecord {
  OrderSpec order;
  OrderStatus status = OrderStatus::Placed;
  double filled = 0;    // the largest cumulative filled count an orderStatus reported
  double executed = 0;  // execDetails' shares, once per execId (a gateway repeats executions)
  std::set<std::string> exec_ids;
  bool cancel_requested = false;  // the bridge sent its own cancel: the order's end is expected
  bool told = false;    // the gateway reported on it (status, execution, listing): it was read
  bool listed = false;  // in the open-order list since the reconnection's check began
  // Sent before the reconnection's check began, so that the check's list, asked for then, can
  // tell of it; an order sent later is judged by its own reports, never by that list.
  bool in_check = false;
  // In flight (orders/in_flight.h): sent to reach a target, or a bracket exit of such an order,
  // until the reported position reflects it.
  bool followed = false;
  std::optional<std::string> refusal;  // why our own client did not send it
};

using OrderRecords = std::map<long, OrderRecord>;

struct OrderEvent {
  enum class Kind {
    Reported,          // orderStatus: `reported` and `text` its status, `quantity` the filled count
    Executed,          // execDetails: `quantity` shares, `text` the execId (empty: always counts)
    Refused,           // an error report refusing the order: `text` "error 201: ..."
    Cancelled,         // an error report cancelling it (202): `text` "error 202: ..."
    NotSent,           // our own client did not send it: `text` why ("error 504: Not connected")
    CancelRequested,   // the bridge is about to send its cancel
    Listed,            // in an open-order list: `price` the stop price it shows (0: none)
    NotListed,         // absent from that list once the check's lists have ended
    NeverTransmitted,  // a held entry whose chain's transmitting order will never release it
    Adopted,           // the entry of a bracket an earlier process placed: filled, `quantity`
  };
  Kind kind = Kind::Reported;
  // Reported: Submitted for every working status, else Filled, Cancelled or Inactive.
  OrderStatus reported = OrderStatus::Submitted;
  double quantity = 0;
  double price = 0;
  std::string text;

  static OrderEvent status(OrderStatus reported, std::string text, double filled);
  static OrderEvent execution(double shares, std::string exec_id);
  static OrderEvent refused(std::string report);
  static OrderEvent cancelled(std::string report);
  static OrderEvent not_sent(std::string why);
  static OrderEvent of(Kind kind, double quantity = 0);
  // Listed in an open-order list whose report gave `stop_price` (0, or no usable price: none).
  static OrderEvent listed(double stop_price);
};

struct Transition {
  OrderStatus from = OrderStatus::Placed;
  OrderStatus to = OrderStatus::Placed;
  // The report contradicts the status, which stays: the line to log.
  std::optional<std::string> invalid;
};

// The one transition function. Counts what the event carries (filled count, executions, the
// flags) and moves the status as the table in order_record.cpp says.
Transition apply(OrderRecord& record, const OrderEvent& event);

// Still working: nothing has ended it.
bool working(OrderStatus status);
// It will execute nothing more, and nothing waits for it.
bool ended(OrderStatus status);
// Ended, and the gateway has nothing more to say of it: every end but NeverTransmitted, a held
// order the gateway still has and will still end.
bool closed(OrderStatus status);
// What executed of it: the larger of its executions and its status' filled count, so that neither
// the order of these reports nor a missing one changes the answer.
double traded(const OrderRecord& record);

// "Order 1002 SELL 2 MNQ STP (stop of bracket 1001)".
std::string describe(const OrderRecord& record);
// A quantity as the host reads it elsewhere: whole numbers without a decimal point.
std::string quantity_text(double qty);

}  // namespace quillon
