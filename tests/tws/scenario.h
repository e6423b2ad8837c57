// Test helpers: the conformance vectors of tests/data/tws and the scenario calls of scenario.json
// (the bridge's requests: account updates, P&L, market data, executions, open orders, the
// bracket), played into anything with EClient's request names; the outcomes of a target whose
// requests return them are kept.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "host/json.h"
#include "tws/records.h"
#include "tws/request_outcome.h"

namespace quillon::tws::testing {

// Opens in binary mode so the bytes reach the parser unchanged on every platform. A file that
// cannot be opened throws here, with its path in the message, so a wrong test data directory shows
// up as that and not as a JSON parse error on empty text.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// QUILLON_TESTDATA_DIR is a macro holding the data directory. `name` may itself contain a folder:
// "responses/v176.json" becomes <dir>/tws/responses/v176.json.
inline std::string dataPath(const std::string& name) {
  return std::string(QUILLON_TESTDATA_DIR) + "/tws/" + name;
}

inline json::Value loadJson(const std::string& name) {
  return json::parse(readFile(dataPath(name)));
}

// The reference points into `v`, so `v` must outlive it; bind the document to a variable before
// taking members from it. Throwing on an absent key lets the callers chain lookups without testing
// each one.
inline const json::Value& at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  if (!found) throw std::runtime_error("missing member " + std::string(key));
  return *found;
}

// All six members must be present in the scenario, even when their text is empty, because at()
// throws on a missing one. Other Contract fields keep their defaults.
inline Contract scenarioContract(const json::Value& sc) {
  const json::Value& c = at(sc, "contract");
  Contract k;
  k.symbol = at(c, "symbol").as_string();
  k.secType = at(c, "secType").as_string();
  k.exchange = at(c, "exchange").as_string();
  k.currency = at(c, "currency").as_string();
  k.multiplier = at(c, "multiplier").as_string();
  k.lastTradeDateOrContractMonth = at(c, "lastTradeDateOrContractMonth").as_string();
  return k;
}

inline ExecutionFilter scenarioFilter(const json::Value& sc) {
  const json::Value& f = at(sc, "filter");
  ExecutionFilter filter;
  filter.clientId = static_cast<int>(at(f, "clientId").as_integer());
  filter.time = at(f, "time").as_string();
  return filter;
}

// The JSON value keeps integers and reals as different kinds, so a quantity written 3 and a price
// written 21050.25 need different accessors. Both come out as double.
inline double number(const json::Value& v) {
  return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_real();
}

// Starts from a default Order and overwrites just the members listed under orders.<key>, so what
// the scenario leaves out goes to the target with Order's own default.
inline Order scenarioOrder(const json::Value& sc, const std::string& key) {
  const json::Value& j = at(at(sc, "orders"), key);
  Order o;
  for (const auto& [name, v] : j.as_object()) {
    if (name == "action")
      o.action = v.as_string();
    else if (name == "orderType")
      o.orderType = v.as_string();
    else if (name == "totalQuantity")
      o.totalQuantity = number(v);
    else if (name == "auxPrice")
      o.auxPrice = number(v);
    else if (name == "tif")
      o.tif = v.as_string();
    else if (name == "outsideRth")
      o.outsideRth = v.as_bool();
    else if (name == "parentId")
      o.parentId = static_cast<long>(v.as_integer());
    else if (name == "ocaGroup")
      o.ocaGroup = v.as_string();
    else if (name == "ocaType")
      o.ocaType = static_cast<int>(v.as_integer());
    else if (name == "transmit")
      o.transmit = v.as_bool();
    else if (name == "eTradeOnly")
      o.eTradeOnly = v.as_bool();
    else if (name == "firmQuoteOnly")
      o.firmQuoteOnly = v.as_bool();
    else if (name == "conditionsIgnoreRth")
      o.conditionsIgnoreRth = v.as_bool();
    else if (name == "conditions") {
      // Each entry is read as a time condition, and each gets its own shared object, so the
      // order's conditions do not alias one another.
      for (const auto& c : v.as_array()) {
        auto t = std::make_shared<TimeCondition>();
        t->isMore = at(c, "isMore").as_bool();
        t->time = at(c, "time").as_string();
        t->conjunction = at(c, "conjunction").as_string();
        o.conditions.push_back(t);
      }
    } else {
      // A member that was skipped silently would make the order played differ from the one in the
      // vectors, so a new member in scenario.json has to be added to the chain above.
      throw std::runtime_error("scenario order member not handled: " + name);
    }
  }
  return o;
}

// One call of the scenario and what it returned. `id` is the id IB's clients report a refusal
// of it under, as the bridge's callers log it: the ticker id of reqMktData, the order id of
// placeOrder, -1 otherwise.
struct PlayedCall {
  // Copied from the scenario, so the record stays valid after the JSON document is gone.
  std::string call;
  long id = -1;
  RequestOutcome outcome;
};

// Calls target.<call>(args) for every request of the scenario, in order. Returns one PlayedCall
// per call when the target's requests return an outcome, else nothing.
template <class Target>
std::vector<PlayedCall> playScenario(const json::Value& sc, Target& t) {
  std::vector<PlayedCall> played;
  // Built once: the market data request and every order of the scenario use this same contract.
  Contract contract = scenarioContract(sc);
  for (const auto& r : at(sc, "requests").as_array()) {
    const std::string& call = at(r, "call").as_string();
    const json::Array& a = at(r, "args").as_array();
    auto integer = [&](std::size_t i) { return static_cast<int>(a.at(i).as_integer()); };
    // The request comes wrapped in a lambda so that its return type can be examined without making
    // the call. For a void target the branch with push_back is discarded at compile time, which is
    // what lets one template serve both kinds of target; in either branch the request is made
    // exactly once.
    auto keep = [&](long id, auto&& request) {
      if constexpr (std::is_void_v<decltype(request())>) {
        request();
      } else {
        played.push_back({call, id, request()});
      }
    };
    if (call == "reqAccountUpdates")
      keep(-1, [&] { return t.reqAccountUpdates(a.at(0).as_bool(), a.at(1).as_string()); });
    else if (call == "reqPnL")
      keep(-1, [&] { return t.reqPnL(integer(0), a.at(1).as_string(), a.at(2).as_string()); });
    else if (call == "cancelPnL")
      keep(-1, [&] { return t.cancelPnL(integer(0)); });
    else if (call == "reqMarketDataType")
      keep(-1, [&] { return t.reqMarketDataType(integer(0)); });
    else if (call == "reqMktData")
      keep(integer(0), [&] {
        // Argument 1 is passed over because the contract comes from the scenario's own "contract"
        // member.
        return t.reqMktData(integer(0), contract, a.at(2).as_string(), a.at(3).as_bool(),
                            a.at(4).as_bool(), {});
      });
    else if (call == "reqExecutions")
      keep(-1, [&] { return t.reqExecutions(integer(0), scenarioFilter(sc)); });
    else if (call == "reqOpenOrders")
      keep(-1, [&] { return t.reqOpenOrders(); });
    else if (call == "cancelOrder")
      keep(-1, [&] { return t.cancelOrder(integer(0)); });
    else if (call == "placeOrder")
      keep(integer(0), [&] {
        // Argument 2 names an order behind a seven-character prefix; the rest is the key looked up
        // under "orders". Argument 1 is again the contract's place.
        return t.placeOrder(integer(0), contract, scenarioOrder(sc, a.at(2).as_string().substr(7)));
      });
    else
      throw std::runtime_error("scenario call not handled: " + call);
  }
  return played;
}

// Splits a stream of frames into their fields (test side; trusts its input).
inline std::vector<std::vector<std::string>> splitFrames(std::string_view bytes) {
  // The inverse of frameOf: each frame is a four-byte length and then that many bytes of
  // NUL-terminated fields. The stream must end on a frame boundary.
  std::vector<std::vector<std::string>> frames;
  while (bytes.size() >= 4) {
    std::size_t n = 0;
    // Big-endian length: 00 00 00 17 gives 23. The cast to unsigned char keeps a byte of 0x80 or
    // more from being sign-extended into the upper bits.
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    std::string_view body = bytes.substr(4, n);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
      // The NUL ends a field rather than separating two, so two NULs in a row yield an empty field
      // and the last NUL of a frame adds no extra one.
      if (body[i] == '\0') {
        fields.emplace_back(body.substr(start, i - start));
        start = i + 1;
      }
    }
    frames.push_back(std::move(fields));
    bytes.remove_prefix(4 + n);
  }
  return frames;
}

// {"1", "6"} becomes the body 31 00 36 00 and the frame 00 00 00 04 31 00 36 00. The length counts
// the NULs but not its own four bytes, so the body has to be complete before the prefix is
// written.
inline std::string frameOf(const std::vector<std::string>& fields) {
  std::string body;
  for (const auto& f : fields) {
    body += f;
    body.push_back('\0');
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((body.size() >> shift) & 0xFF));
  return out + body;
}

// Two lowercase digits per byte, high half first: byte 0x17 gives "17". Going through unsigned
// char keeps both indexes within 0..15.
inline std::string toHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace quillon::tws::testing
