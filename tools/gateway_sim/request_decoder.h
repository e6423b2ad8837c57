// Decodes one client frame (already split into fields) into a named request, at the negotiated
// server version: the simulator's own reading of what a TWS API client sends. Pure.
//
// Field names are the API's attribute names without a record prefix ("orderId", "symbol",
// "orderType", "auxPrice", "transmit", "parentId", "ocaGroup"), conditions as
// "conditions.<i>.<attribute>" ("conditions.0.time"), the execution filter's fields unprefixed
// ("clientId", "time"). Deprecated placeholders keep a name too ("sharesAllocation", "faProfile").
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillon::sim {

struct Request {
  std::string name;                           // "placeOrder", "reqMktData", ... or "unknown"
  int msg_id = 0;                             // field 0 as a number (-1 when unreadable)
  std::map<std::string, std::string> fields;  // named fields as text, exactly as received
  std::vector<std::string> raw;               // every field of the frame, field 0 included
  std::string error;      // non-empty when the frame did not match the layout (too few/many fields)
  bool protobuf = false;  // read from a protobuf payload (raw is then empty)

  // The named field, or "" when absent.
  std::string field(const std::string& key) const;
  bool has(const std::string& key) const { return fields.count(key) != 0; }
  // One line for logs: name, then the non-empty key=value pairs in wire order.
  std::string to_string() const;
  // A short line for people: an order as "placeOrder 1002 SELL 1 MNQ STP aux=20576.25 GTC
  // parent=1001 oca=aq_MNQ_1001 transmit=0"; other requests as to_string() without "version".
  std::string summary() const;

  std::vector<std::string> order;  // field names in wire order (for to_string)
};

Request decode_request(const std::vector<std::string>& fields, int server_version);

// Message ids of the requests the simulator knows.
std::string request_name(int msg_id);

}  // namespace quillon::sim
