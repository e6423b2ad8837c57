/*
 * Turns binary client frames into requests whose fields are text under the names the text decoder
 * uses. decode_binary_request is the way in for a whole frame: it chooses the form by the id, has
 * the frame decoded, and then checks that the form suits the server version. For protobuf,
 * decode_proto_request parses the payload into the message type of its classic id and passes the
 * fields through a Named, which fills Request::fields and Request::order together. Failures are
 * not thrown but put in Request::error, so a caller has to look there before it relies on the
 * fields.
 */
#include "gateway_sim/proto_requests.h"

#include <charconv>
#include <utility>
#include <vector>

#include "gateway_sim/proto/sim_requests.pb.h"
#include "gateway_sim/version_gates.h"
#include "gateway_sim/wire.h"

namespace quillon::sim {
namespace {

// Writes the shortest text that reads back as the same double: 10.0 becomes "10" and 0.05 becomes
// "0.05". A client's text frame may spell the same number differently, for example "10.0", so
// compare such fields as numbers and not as text.
std::string number_text(double value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, ptr);
}

// Names the fields of one request in the order they are set, as the text decoder does.
class Named {
 public:
  explicit Named(Request& r) : r_(r) {}
  void set(const std::string& name, std::string value) {
    // The name enters order only if it was new, so order lists each name once and each listed name
    // has a value in fields. Request::to_string looks the names up with at() and relies on that. A
    // second set of the same name is ignored and the first value stays.
    if (r_.fields.emplace(name, std::move(value)).second) r_.order.push_back(name);
  }
  void flag(const std::string& name, bool value) { set(name, value ? "1" : "0"); }
  void number(const std::string& name, long long value) { set(name, std::to_string(value)); }

 private:
  Request& r_;
};

// The names must match those of contract_fields in the text decoder letter by letter, since code
// reading a Request looks fields up by name and would take a misspelt one for absent.
void instrument(Named& n, const pb::Instrument& c) {
  if (c.has_con_id()) n.number("conId", c.con_id());
  if (c.has_symbol()) n.set("symbol", c.symbol());
  if (c.has_sec_type()) n.set("secType", c.sec_type());
  if (c.has_expiry()) n.set("lastTradeDateOrContractMonth", c.expiry());
  if (c.has_strike()) n.set("strike", number_text(c.strike()));
  if (c.has_right()) n.set("right", c.right());
  if (c.has_multiplier()) n.set("multiplier", number_text(c.multiplier()));
  if (c.has_exchange()) n.set("exchange", c.exchange());
  if (c.has_primary_exchange()) n.set("primaryExchange", c.primary_exchange());
  if (c.has_currency()) n.set("currency", c.currency());
  if (c.has_local_symbol()) n.set("localSymbol", c.local_symbol());
  if (c.has_trading_class()) n.set("tradingClass", c.trading_class());
  if (c.has_sec_id_type()) n.set("secIdType", c.sec_id_type());
  if (c.has_sec_id()) n.set("secId", c.sec_id());
}

// The prefix p carries the index and ends in a dot, for example "conditions.0.", which gives
// "conditions.0.price". Fields are chosen by presence and not by kind, unlike in the text decoder,
// where the type decides which ones follow.
void condition(Named& n, const std::string& p, const pb::Condition& c) {
  if (c.has_kind()) n.number(p + "type", c.kind());
  // Written without a presence test, so each condition has a conjunction.
  n.set(p + "conjunction", c.and_next() ? "a" : "o");
  if (c.has_above()) n.flag(p + "isMore", c.above());
  if (c.has_price()) n.set(p + "price", number_text(c.price()));
  if (c.has_con_id()) n.number(p + "conId", c.con_id());
  if (c.has_exchange()) n.set(p + "exchange", c.exchange());
  if (c.has_trigger_method()) n.number(p + "triggerMethod", c.trigger_method());
  if (c.has_time()) n.set(p + "time", c.time());
  if (c.has_percent()) n.number(p + "percent", c.percent());
  if (c.has_sec_type()) n.set(p + "secType", c.sec_type());
  if (c.has_symbol()) n.set(p + "symbol", c.symbol());
  if (c.has_volume()) n.number(p + "volume", c.volume());
  if (c.has_change_percent()) n.set(p + "changePercent", number_text(c.change_percent()));
}

void ticket(Named& n, const pb::OrderTicket& o) {
  if (o.has_action()) n.set("action", o.action());
  // The quantity is already decimal text in the message and is passed on unchanged, while the
  // prices below are doubles and need number_text.
  if (o.has_quantity()) n.set("totalQuantity", o.quantity());
  if (o.has_order_type()) n.set("orderType", o.order_type());
  if (o.has_limit_price()) n.set("lmtPrice", number_text(o.limit_price()));
  if (o.has_aux_price()) n.set("auxPrice", number_text(o.aux_price()));
  if (o.has_tif()) n.set("tif", o.tif());
  if (o.has_oca_group()) n.set("ocaGroup", o.oca_group());
  if (o.has_account()) n.set("account", o.account());
  if (o.has_origin()) n.number("origin", o.origin());
  n.flag("transmit", o.transmit());  // absent: false, the order waits for its chain
  if (o.has_parent_id()) n.number("parentId", o.parent_id());
  if (o.has_display_size()) n.number("displaySize", o.display_size());
  if (o.has_trigger_method()) n.number("triggerMethod", o.trigger_method());
  if (o.has_outside_rth()) n.flag("outsideRth", o.outside_rth());
  if (o.has_short_sale_slot()) n.number("shortSaleSlot", o.short_sale_slot());
  if (o.has_exempt_code()) n.number("exemptCode", o.exempt_code());
  if (o.has_oca_type()) n.number("ocaType", o.oca_type());
  // Written even when it is 0, as a text order always carries the count. Indexes start at 0, so
  // two conditions give the prefixes "conditions.0." and "conditions.1.".
  n.number("conditions.count", o.conditions_size());
  for (int i = 0; i < o.conditions_size(); ++i) {
    condition(n, "conditions." + std::to_string(i) + ".", o.conditions(i));
  }
  if (o.has_conditions_ignore_rth()) n.flag("conditionsIgnoreRth", o.conditions_ignore_rth());
  if (o.has_conditions_cancel_order()) n.flag("conditionsCancelOrder", o.conditions_cancel_order());
  if (o.has_parent_perm_id()) n.number("parentPermId", o.parent_perm_id());
}

template <class Message>
bool parse(Message& m, std::string_view payload, Request& r) {
  // On failure the error is set here and the caller only has to leave its case; no field has been
  // named yet. An empty payload parses as a message with all fields absent.
  if (m.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return true;
  r.error = "protobuf payload of " + std::to_string(payload.size()) + " bytes unreadable";
  return false;
}

}  // namespace

Request decode_proto_request(std::uint32_t id, std::string_view payload) {
  Request r;
  r.protobuf = true;
  // Brings the id back to the classic numbering: 203 gives 3, while 200 and 100000 both give -1.
  // The upper bound is tested on the unsigned value, so a huge id never reaches the cast to int.
  const int classic = id > static_cast<std::uint32_t>(kProtobufIdOffset) && id < 100000
                          ? static_cast<int>(id) - kProtobufIdOffset
                          : -1;
  r.msg_id = classic;
  // A request without a protobuf version is called "unknown" even if request_name has a name for
  // its id, because the name would suggest a form that does not exist.
  r.name = request_protobuf_from(classic) != 0 ? request_name(classic) : "unknown";
  Named n(r);
  switch (classic) {
    case 71: {
      pb::SessionStart m;
      if (!parse(m, payload, r)) break;
      if (m.has_client_id()) n.number("clientId", m.client_id());
      if (m.has_capabilities()) n.set("optionalCapabilities", m.capabilities());
      break;
    }
    case 6: {
      pb::AccountSubscription m;
      if (!parse(m, payload, r)) break;
      n.flag("subscribe", m.subscribe());  // absent: unsubscribe
      if (m.has_account()) n.set("acctCode", m.account());
      break;
    }
    case 59: {
      pb::DataTypeChoice m;
      if (!parse(m, payload, r)) break;
      if (m.has_data_type()) n.number("marketDataType", m.data_type());
      break;
    }
    case 1: {
      pb::QuoteSubscription m;
      if (!parse(m, payload, r)) break;
      if (m.has_req_id()) n.number("reqId", m.req_id());
      if (m.has_instrument()) instrument(n, m.instrument());
      if (m.has_generic_ticks()) n.set("genericTickList", m.generic_ticks());
      if (m.has_snapshot()) n.flag("snapshot", m.snapshot());
      if (m.has_regulatory_snapshot()) n.flag("regulatorySnapshot", m.regulatory_snapshot());
      std::string options;
      // The options are a protobuf map, whose iteration order is not defined: a=1 and b=2 may come
      // out as "a=1;b=2;" or as "b=2;a=1;". Nothing should depend on the order of the pairs.
      for (const auto& [tag, value] : m.options()) options += tag + "=" + value + ";";
      if (!options.empty()) n.set("mktDataOptions", options);
      // Tested last, so that the request id and the other fields are named even when the request
      // is refused.
      if (!m.has_instrument()) r.error = "no contract";
      break;
    }
    case 2:
    case 93: {
      pb::QuoteCancel m;  // the same shape as a P&L cancel: field 1, the request id
      if (!parse(m, payload, r)) break;
      if (m.has_req_id()) n.number("reqId", m.req_id());
      break;
    }
    case 7: {
      pb::FillQuery m;
      if (!parse(m, payload, r)) break;
      if (m.has_req_id()) n.number("reqId", m.req_id());
      // An absent filter reads as the default instance, in which no field is present, so the tests
      // below add nothing and need no check for the filter itself. The cancel terms and attached
      // orders further down are read in the same way.
      const pb::FillFilter& f = m.filter();
      if (f.has_client_id()) n.number("clientId", f.client_id());
      if (f.has_account()) n.set("acctCode", f.account());
      if (f.has_since()) n.set("time", f.since());
      if (f.has_symbol()) n.set("symbol", f.symbol());
      if (f.has_sec_type()) n.set("secType", f.sec_type());
      if (f.has_exchange()) n.set("exchange", f.exchange());
      if (f.has_side()) n.set("side", f.side());
      if (f.has_last_days()) n.number("lastNDays", f.last_days());
      break;
    }
    case 92: {
      pb::ProfitSubscription m;
      if (!parse(m, payload, r)) break;
      if (m.has_req_id()) n.number("reqId", m.req_id());
      if (m.has_account()) n.set("account", m.account());
      if (m.has_model_code()) n.set("modelCode", m.model_code());
      break;
    }
    case 5:
    case 16:
    case 49: {
      // These requests have no fields to name. The parse still matters, as it reports bytes that
      // are not a protobuf message; well-formed fields that Empty does not know are no error.
      pb::Empty m;
      parse(m, payload, r);
      break;
    }
    case 4: {
      pb::OrderCancellation m;
      if (!parse(m, payload, r)) break;
      if (m.has_order_id()) n.number("orderId", m.order_id());
      const pb::CancelTerms& t = m.terms();
      if (t.has_manual_cancel_time()) n.set("manualOrderCancelTime", t.manual_cancel_time());
      if (t.has_ext_operator()) n.set("extOperator", t.ext_operator());
      if (t.has_manual_order_indicator()) {
        n.number("manualOrderIndicator", t.manual_order_indicator());
      }
      break;
    }
    case 3: {
      pb::OrderPlacement m;
      if (!parse(m, payload, r)) break;
      if (m.has_order_id()) n.number("orderId", m.order_id());
      if (m.has_instrument()) instrument(n, m.instrument());
      if (m.has_ticket()) ticket(n, m.ticket());
      if (!m.has_instrument() || !m.has_ticket()) r.error = "no contract or no order";
      // This error replaces the one above, so an order with attached orders and no contract is
      // reported as unsupported.
      if (m.attached().has_stop_id() || m.attached().has_target_id()) {
        r.error = "unsupported: attached orders";
      }
      break;
    }
    default:
      break;
  }
  return r;
}

Request decode_binary_request(std::uint32_t id, std::string_view payload, int version) {
  if (id > static_cast<std::uint32_t>(kProtobufIdOffset)) {
    Request r = decode_proto_request(id, payload);
    const int gate = request_protobuf_from(r.msg_id);
    // A gate of 0 means that the family has no protobuf form. The test of r.error keeps an
    // earlier, more specific error. With a gate of 205, version 204 is flagged here and version
    // 205 is accepted, while the text form is treated the other way round below.
    if (r.error.empty() && gate != 0 && version < gate) {
      r.error = "protobuf form below server version " + std::to_string(gate);
    }
    return r;
  }
  std::vector<std::string> payload_fields;
  // decode_request is not reached on this path, so the name and id are filled in here to let the
  // error say which request it concerns.
  if (!split_fields(payload, payload_fields)) {
    Request r;
    r.name = request_name(static_cast<int>(id));
    r.msg_id = static_cast<int>(id);
    r.error = "text payload does not end in NUL";
    return r;
  }
  // The text decoder reads the id as the first field, as a text frame carries it.
  std::vector<std::string> fields;
  fields.reserve(payload_fields.size() + 1);
  // The id has to come first because decode_request reads it from field 0 and starts naming at
  // field 1. Without it the first real field would be taken for the id.
  fields.push_back(std::to_string(id));
  for (std::string& f : payload_fields) fields.push_back(std::move(f));
  Request r = decode_request(fields, version);
  const int gate = request_protobuf_from(r.msg_id);
  // Uses >= where the protobuf branch uses <, so at each version exactly one form of a gated
  // request is accepted.
  if (r.error.empty() && gate != 0 && version >= gate) {
    r.error = "text form at server version " + std::to_string(version) + " (protobuf from " +
              std::to_string(gate) + ")";
  }
  return r;
}

}  // namespace quillon::sim
