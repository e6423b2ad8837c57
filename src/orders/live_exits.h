// Recognising the live exits of our own brackets among the open orders a gateway lists, so that a
// bridge that (re)connects knows which orders protect each position. Pure: no socket, no lock.
// A bracket's two exits are children of its entry and share the OCA group "aq_{sym}_{entry_id}":
// the stop exit is the STP order, the end-of-day exit the MKT order. A protected change's exits
// have no parent and share "aqp_{sym}_{change_id}" (orders/protected_change.h); they are found
// and adopted alike, with the change order's ID in the entry's place.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillon {

// One open order as the gateway reported it (its latest report wins).
struct LiveOrder {
  long order_id = 0;
  std::string symbol;
  std::string order_type;
  std::string oca_group;
  long parent_id = 0;
  std::string action;  // BUY or SELL
  double quantity = 0;
  int client_id = 0;
  std::string month;      // the contract month, "YYYYMM" ("" when the report named none)
  double stop_price = 0;  // a stop's price (auxPrice) as reported; 0 for none
};

struct LiveExits {
  long entry_id = 0;  // the bracket's entry, or the protected change's order
  long stop_id = 0;
  long eod_id = 0;
  std::string oca_group;
};

struct ExitFinding {
  // Symbols with exactly one whole bracket exit pair open.
  std::map<std::string, LiveExits> adopted;
  // Symbols with bracket exits open that do not make exactly one whole pair, and why.
  std::map<std::string, std::string> not_adopted;
  // Of those, the symbols whose one bracket lacks an exit: the entry and the exit still open (the
  // other ID is 0). What became of the missing one only the bridge's own records can tell.
  std::map<std::string, LiveExits> incomplete;
  // Symbols with open orders other than their adopted pair: orders the bridge does not know,
  // which only a sweep of the symbol can take out of the way.
  std::set<std::string> unaccounted;
};

// The OCA group of the bracket entered with order `entry_id` for `symbol`: "aq_{sym}_{entry_id}".
std::string bracket_oca_group(const std::string& symbol, long entry_id);

// The bracket exits among `open_orders` (orders of this client that are still working), per
// symbol. A symbol whose exits are incomplete or belong to more than one bracket is not adopted:
// its open orders are then best swept before the next change of position.
ExitFinding find_live_exits(const std::vector<LiveOrder>& open_orders);

// What is missing from an incomplete bracket whose exits were sent as `stop_id` and `eod_id`
// (0: not known): "stop 16 is no longer open", "end-of-day exit 17 is no longer open"; empty when
// the missing exit's ID is not known.
std::string missing_exit_text(const LiveExits& live, long stop_id, long eod_id);

}  // namespace quillon
