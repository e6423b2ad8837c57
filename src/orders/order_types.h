// The words of an order inside the bridge: its side, its kind, its place in a bracket and its
// status. The gateway's strings ("BUY", "STP", "Filled") are read and written only where a
// tws::Order is built or a report is read, and in the text of host lines and diagnostics. Pure.
#pragma once

#include <string_view>

namespace quillon {

enum class Side { Buy, Sell };

constexpr Side opposite(Side side) {
  return side == Side::Buy ? Side::Sell : Side::Buy;
}

// "BUY" or "SELL": the order's action at the gateway, and its side in host lines.
constexpr std::string_view side_text(Side side) {
  return side == Side::Buy ? "BUY" : "SELL";
}

// An order's action as the gateway lists it: "SELL" is a sell, anything else a buy (the bridge
// sends only BUY and SELL).
constexpr Side side_of_action(std::string_view action) {
  return action == "SELL" ? Side::Sell : Side::Buy;
}

enum class OrderKind { Market, Stop };

// "MKT" or "STP": the order's type at the gateway.
constexpr std::string_view kind_text(OrderKind kind) {
  return kind == OrderKind::Stop ? "STP" : "MKT";
}

// A market order on its own (a change of a held position), or one of the three orders of a bracket.
enum class BracketRole { Single, Entry, Stop, EndOfDay };

// The order's role as host lines name it: "change", "entry", "stop", "eod_exit".
constexpr std::string_view role_text(BracketRole role) {
  switch (role) {
    case BracketRole::Entry:
      return "entry";
    case BracketRole::Stop:
      return "stop";
    case BracketRole::EndOfDay:
      return "eod_exit";
    case BracketRole::Single:
      break;
  }
  return "change";
}

constexpr bool is_exit(BracketRole role) {
  return role == BracketRole::Stop || role == BracketRole::EndOfDay;
}

// The life of one order (orders/order_record.h has the transitions). A cancel the bridge asked for
// is a flag beside the status: the order works until the gateway says it ended.
enum class OrderStatus {
  Placed,            // known to the bridge, nothing reported yet
  Submitted,         // working at the gateway, nothing executed
  PartlyFilled,      // working, part of it executed
  Filled,            // executed whole (its status said so, or its executions add up to it)
  Cancelled,         // cancelled: by the bridge, its parent, its OCA group or the broker
  Refused,           // refused by the gateway (an error report)
  Inactive,          // ended Inactive at the gateway
  NotSent,           // our own client never sent it (refused, raised, or its chain was cut)
  NeverTransmitted,  // a held entry whose chain will never release it; the gateway still has it
  Lost,              // a reconnection found that the gateway never read it
  Gone,              // a reconnection no longer lists it: it ended while the bridge was away
  Adopted,           // the entry of a bracket placed by an earlier process, filled whole
};

// "Filled", "NeverTransmitted": the status as the diagnostics name it.
constexpr std::string_view status_text(OrderStatus status) {
  switch (status) {
    case OrderStatus::Placed:
      return "Placed";
    case OrderStatus::Submitted:
      return "Submitted";
    case OrderStatus::PartlyFilled:
      return "PartlyFilled";
    case OrderStatus::Filled:
      return "Filled";
    case OrderStatus::Cancelled:
      return "Cancelled";
    case OrderStatus::Refused:
      return "Refused";
    case OrderStatus::Inactive:
      return "Inactive";
    case OrderStatus::NotSent:
      return "NotSent";
    case OrderStatus::NeverTransmitted:
      return "NeverTransmitted";
    case OrderStatus::Lost:
      return "Lost";
    case OrderStatus::Gone:
      return "Gone";
    case OrderStatus::Adopted:
      break;
  }
  return "Adopted";
}

}  // namespace quillon
