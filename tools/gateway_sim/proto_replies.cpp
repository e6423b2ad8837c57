/*
 * Builds the protobuf payload of each reply and returns it as a string of bytes. A call works on a
 * message of its own and keeps nothing afterwards, so calls can come in whatever order the session
 * needs. The values take one route: optional texts are tested for being empty, long ids are
 * narrowed to 32 bits, quantities become decimal text through qty_text, prices stay doubles, and
 * serialized turns the result into bytes. Replies that name a contract share fill_instrument, and
 * open_order passes each condition of the order through fill_condition.
 */
#include "gateway_sim/proto_replies.h"

#include <charconv>
#include <cstdlib>

#include "gateway_sim/proto/sim_replies.pb.h"
#include "gateway_sim/time_text.h"
#include "gateway_sim/wire.h"

namespace quillon::sim::proto {
namespace {

// Gives the shortest decimal text that reads back as the same double, so 0.01 becomes "0.01" and
// 5.0 becomes "5". The result is independent of the locale and has no trailing zeros. That form of
// a double is far shorter than 64 characters, which is why ec is not looked at.
std::string number_text(double value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, ptr);
}

// A field that was not set leaves no bytes behind, so the presence tests in the functions below
// decide what a reader can see at all.
template <class Message>
std::string serialized(const Message& m) {
  std::string out;
  m.SerializeToString(&out);
  return out;
}

// `with_exchange`: execution and order reports name the contract's exchange; the portfolio names
// only the primary exchange, as its text form does.
void fill_instrument(pb::Instrument& out, const SimContract& c, bool with_exchange) {
  // The contract id is written even when it is 0, while the texts below are left out when empty.
  out.set_con_id(static_cast<std::int32_t>(c.con_id));
  if (!c.symbol.empty()) out.set_symbol(c.symbol);
  if (!c.sec_type.empty()) out.set_sec_type(c.sec_type);
  if (!c.expiry.empty()) out.set_expiry(c.expiry);
  // A strike of 0 stands for "no strike" here, as for a stock, so the field stays absent.
  if (c.strike != 0) out.set_strike(c.strike);
  if (!c.right.empty()) out.set_right(c.right);
  // The multiplier is text in SimContract but a number in the message: "100" becomes 100.0, and
  // text that does not start with a number becomes 0.0.
  if (!c.multiplier.empty()) out.set_multiplier(std::strtod(c.multiplier.c_str(), nullptr));
  if (with_exchange && !c.exchange.empty()) out.set_exchange(c.exchange);
  if (!with_exchange && !c.primary_exchange.empty()) out.set_primary_exchange(c.primary_exchange);
  if (!c.currency.empty()) out.set_currency(c.currency);
  if (!c.local_symbol.empty()) out.set_local_symbol(c.local_symbol);
  if (!c.trading_class.empty()) out.set_trading_class(c.trading_class);
}

// A condition as the client sent it in text form (SimCondition keeps the text fields).
void fill_condition(pb::Condition& out, const SimCondition& c) {
  // The entries of c.values follow the order of the text layout after type and conjunction, so
  // their meaning depends on the type. For type 1, the values "1", "150.5", "42", "X", "0" give
  // above true, price 150.5, contract id 42, exchange X and trigger method 0.
  out.set_kind(c.type);
  // Only "o" means or; "a" counts as and, and so does an empty conjunction.
  out.set_and_next(c.conjunction != "o");
  // Gives null both for an index past the end and for an empty text, so a short or partly filled
  // condition leaves fields absent instead of sending zeros. The pointer refers into c.values and
  // is valid only as long as c is.
  const auto value = [&](std::size_t i) -> const std::string* {
    return i < c.values.size() && !c.values[i].empty() ? &c.values[i] : nullptr;
  };
  const auto number = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
  const auto integer = [](const std::string& text) {
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
  };
  if (c.type == 5) {  // execution: secType, exchange, symbol; no operator
    if (auto* v = value(0)) out.set_sec_type(*v);
    if (auto* v = value(1)) out.set_exchange(*v);
    if (auto* v = value(2)) out.set_symbol(*v);
    return;
  }
  // Written for each type but 5, even when false: a missing or empty first value counts as "not
  // above", as does any text other than "1".
  out.set_above(value(0) != nullptr && *value(0) == "1");
  switch (c.type) {
    case 1:  // price: isMore, price, conId, exchange, triggerMethod
      if (auto* v = value(1)) out.set_price(number(*v));
      if (auto* v = value(2)) out.set_con_id(integer(*v));
      if (auto* v = value(3)) out.set_exchange(*v);
      if (auto* v = value(4)) out.set_trigger_method(integer(*v));
      break;
    case 3:  // time: isMore, time
      if (auto* v = value(1)) out.set_time(*v);
      break;
    case 4:  // margin: isMore, percent
      if (auto* v = value(1)) out.set_percent(integer(*v));
      break;
    // Types 6 and 7 have the same layout and differ only in the second value, a whole number for
    // volume and a fraction for percent change.
    case 6:  // volume: isMore, volume, conId, exchange
    case 7:  // percent change: isMore, changePercent, conId, exchange
      if (auto* v = value(1)) {
        if (c.type == 6)
          out.set_volume(integer(*v));
        else
          out.set_change_percent(number(*v));
      }
      if (auto* v = value(2)) out.set_con_id(integer(*v));
      if (auto* v = value(3)) out.set_exchange(*v);
      break;
    default:
      break;
  }
}

}  // namespace

std::string next_valid_id(long order_id) {
  pb::FirstOrderId m;
  // The message holds order ids in 32 bits, so an id above 2147483647 would not survive the cast.
  // The same holds for the other ids cast in this way below.
  m.set_order_id(static_cast<std::int32_t>(order_id));
  return serialized(m);
}

std::string managed_accounts(const std::string& accounts) {
  pb::AccountList m;
  if (!accounts.empty()) m.set_accounts(accounts);
  return serialized(m);
}

// The time is an argument because it is the moment of sending, which is not known when the reply
// is built; the caller supplies it when the frame goes out. A negative id such as -1 passes
// through the cast unchanged.
std::string error(long id, std::int64_t time_ms, int code, const std::string& text,
                  const std::string& json) {
  pb::Notice m;
  m.set_id(static_cast<std::int32_t>(id));
  m.set_time_ms(time_ms);
  m.set_code(code);
  if (!text.empty()) m.set_text(text);
  if (!json.empty()) m.set_reject_json(json);
  return serialized(m);
}

std::string tick_req_params(long req_id, double min_tick, const std::string& bbo, int permissions) {
  pb::QuoteParams m;
  m.set_req_id(static_cast<std::int32_t>(req_id));
  // The minimum tick travels as decimal text, unlike the prices of the ticks, which are doubles.
  m.set_min_tick(number_text(min_tick));
  if (!bbo.empty()) m.set_bbo_exchange(bbo);
  m.set_snapshot_permissions(permissions);
  return serialized(m);
}

std::string market_data_type(long req_id, int type) {
  pb::DataTypeNow m;
  m.set_req_id(static_cast<std::int32_t>(req_id));
  m.set_data_type(type);
  return serialized(m);
}

std::string tick_price(long req_id, int tick_type, double price, double size, int attr_mask) {
  pb::PriceTick m;
  m.set_req_id(static_cast<std::int32_t>(req_id));
  m.set_tick_type(tick_type);
  m.set_price(price);
  // Sizes go through qty_text, as all quantities here do, so that a fractional amount is carried
  // as decimal text and not as a binary double.
  m.set_size(qty_text(size));
  m.set_attributes(attr_mask);
  return serialized(m);
}

std::string tick_size(long req_id, int tick_type, double size) {
  pb::SizeTick m;
  m.set_req_id(static_cast<std::int32_t>(req_id));
  m.set_tick_type(tick_type);
  m.set_size(qty_text(size));
  return serialized(m);
}

std::string account_value(const std::string& key, const std::string& value,
                          const std::string& currency, const std::string& account) {
  pb::AccountFigure m;
  if (!key.empty()) m.set_key(key);
  if (!value.empty()) m.set_value(value);
  if (!currency.empty()) m.set_currency(currency);
  if (!account.empty()) m.set_account(account);
  return serialized(m);
}

std::string portfolio(const SimContract& c, double position, double market_price,
                      double market_value, double average_cost, double unrealized, double realized,
                      const std::string& account) {
  pb::Holding m;
  // With false, the instrument carries the primary exchange and never c.exchange, even when
  // c.primary_exchange is empty.
  fill_instrument(*m.mutable_instrument(), c, false);
  m.set_position(qty_text(position));
  m.set_market_price(market_price);
  m.set_market_value(market_value);
  m.set_average_cost(average_cost);
  m.set_unrealized(unrealized);
  m.set_realized(realized);
  if (!account.empty()) m.set_account(account);
  return serialized(m);
}

std::string account_update_time(const std::string& hhmm) {
  pb::AccountTime m;
  if (!hhmm.empty()) m.set_hhmm(hhmm);
  return serialized(m);
}

std::string account_download_end(const std::string& account) {
  pb::AccountDone m;
  if (!account.empty()) m.set_account(account);
  return serialized(m);
}

std::string pnl(long req_id, double daily, double unrealized, double realized) {
  pb::Profit m;
  m.set_req_id(static_cast<std::int32_t>(req_id));
  m.set_daily(daily);
  m.set_unrealized(unrealized);
  m.set_realized(realized);
  return serialized(m);
}

std::string execution(long req_id, const SimExecution& e, const std::string& time_zone) {
  pb::FillReport m;
  m.set_req_id(static_cast<std::int32_t>(req_id));
  fill_instrument(*m.mutable_instrument(), e.contract, true);
  pb::Fill& f = *m.mutable_fill();
  f.set_order_id(static_cast<std::int32_t>(e.order_id));
  f.set_exec_id(e.exec_id);
  f.set_time(gateway_time_text(e.time, time_zone));
  if (!e.account.empty()) f.set_account(e.account);
  // The exchange appears twice in this reply, once in the instrument and once in the fill, both
  // times from the contract.
  if (!e.contract.exchange.empty()) f.set_exchange(e.contract.exchange);
  f.set_side(e.side);
  f.set_shares(qty_text(e.shares));
  f.set_price(e.price);
  f.set_perm_id(e.perm_id);
  f.set_client_id(e.client_id);
  f.set_liquidation(false);
  f.set_cum_qty(qty_text(e.cum_qty));
  f.set_avg_price(e.avg_price);
  if (!e.order_ref.empty()) f.set_order_ref(e.order_ref);
  f.set_last_liquidity(1);  // added
  f.set_price_revision_pending(false);
  return serialized(m);
}

std::string execution_end(long req_id) {
  pb::FillsDone m;
  m.set_req_id(static_cast<std::int32_t>(req_id));
  return serialized(m);
}

std::string commission_report(const SimExecution& e) {
  pb::Fees m;
  // This report has neither a request id nor an order id. The execution id is what ties it to its
  // fill, so it must be the same text that execution() sends for e.
  m.set_exec_id(e.exec_id);
  m.set_commission(e.commission);
  m.set_currency("USD");
  m.set_realized(e.realized_pnl);  // DBL_MAX on an opening fill: not available
  return serialized(m);
}

std::string order_status(const SimOrder& o, const std::string& status) {
  pb::TicketStatus m;
  m.set_order_id(static_cast<std::int32_t>(o.order_id));
  // The status comes from the argument and not from the order, so a caller can report a state that
  // the order itself does not have.
  if (!status.empty()) m.set_status(status);
  m.set_filled(qty_text(o.filled));
  // The remainder is computed here and not stored: an order for 100 with 40 filled reports 60.
  m.set_remaining(qty_text(o.quantity - o.filled));
  m.set_avg_fill_price(o.avg_fill_price);
  m.set_perm_id(o.perm_id);
  m.set_parent_id(static_cast<std::int32_t>(o.parent_id));
  m.set_last_fill_price(o.last_fill_price);
  m.set_client_id(o.client_id);
  m.set_why_held("");  // sent empty, as in the text form: nothing holds it
  m.set_market_cap_price(0.0);
  return serialized(m);
}

std::string open_order(const SimOrder& o, const std::string& status) {
  pb::OpenTicket m;
  // The order id is sent both beside the ticket and inside it, and both copies come from
  // o.order_id.
  m.set_order_id(static_cast<std::int32_t>(o.order_id));
  fill_instrument(*m.mutable_instrument(), o.contract, true);
  pb::OrderTicket& t = *m.mutable_ticket();
  t.set_client_id(o.client_id);
  t.set_order_id(static_cast<std::int32_t>(o.order_id));
  t.set_perm_id(o.perm_id);
  t.set_parent_id(static_cast<std::int32_t>(o.parent_id));
  t.set_action(o.action);
  t.set_quantity(qty_text(o.quantity));
  t.set_order_type(o.order_type);
  // Only the unset marker leaves a price out. A limit of 0.0 is a real price and is written, so a
  // test for zero would lose it.
  if (o.lmt_price != kUnsetDouble) t.set_limit_price(o.lmt_price);
  if (o.aux_price != kUnsetDouble) t.set_aux_price(o.aux_price);
  if (!o.tif.empty()) t.set_tif(o.tif);
  if (!o.account.empty()) t.set_account(o.account);
  if (o.outside_rth) t.set_outside_rth(true);
  if (!o.oca_group.empty()) t.set_oca_group(o.oca_group);
  t.set_oca_type(o.oca_type);
  // A reported order has been transmitted: held ones are not reported.
  if (o.phase != OrderPhase::Held) t.set_transmit(true);
  // Conditions keep the order of the list, which matters because each one's conjunction links it
  // to the next.
  for (const auto& c : o.conditions) fill_condition(*t.add_conditions(), c);
  // The two flags belong to the list of conditions and are written only when it has entries,
  // matching the text layout of an order, which has them only after a count above zero.
  if (!o.conditions.empty()) {
    t.set_conditions_cancel_order(o.conditions_cancel_order);
    t.set_conditions_ignore_rth(o.conditions_ignore_rth);
  }
  t.set_parent_perm_id(o.parent_perm_id);
  pb::TicketState& s = *m.mutable_state();
  if (!status.empty()) s.set_status(status);
  // Commissions are not previewed: unknown, as a gateway says with DBL_MAX.
  s.set_commission(kUnsetDouble);
  s.set_min_commission(kUnsetDouble);
  s.set_max_commission(kUnsetDouble);
  s.set_commission_currency("");
  return serialized(m);
}

std::string open_order_end() {
  // Nothing is set, so the payload is an empty string; the message id alone carries the meaning.
  return serialized(pb::OpenTicketsDone());
}

std::string current_time(long long epoch_seconds) {
  pb::ServerTime m;
  m.set_seconds(epoch_seconds);
  return serialized(m);
}

}  // namespace quillon::sim::proto
