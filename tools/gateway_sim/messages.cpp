/*
 * Turns simulator state into the messages a gateway sends. Apart from the handshake answer, a
 * message is built in two forms: the text fields are laid out at once through FieldList, and a
 * lambda builds the protobuf form when it is called. The lambdas capture by value, so a message
 * can wait in a queue while the order or execution it describes changes or goes away. Text fields
 * are read by position, so their order and number are the protocol, and the builders for
 * executions and open orders take the server version to add or leave out fields. A change to what
 * a message reports has to be made in both forms.
 */
#include "gateway_sim/messages.h"

#include "gateway_sim/proto_replies.h"
#include "gateway_sim/time_text.h"

namespace quillon::sim {
namespace {

// The four contract fields that open portfolio, execution and open-order contracts alike. What
// follows them differs between the three, so each caller adds the rest itself.
void add_contract_short(FieldList& f, const SimContract& c) {
  f.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.expiry);
}

}  // namespace

// The answer to the client's hello starts with the version itself, with no message ID in front,
// and has no protobuf form, since the client learns from it which version the connection uses.
Message msg_server_version(int version, const std::string& connection_time) {
  return FieldList().add(version).add(connection_time).take();
}

// The first text field is the message ID and the second the version of this message's layout; the
// protobuf builder is handed neither.
Message msg_managed_accounts(const std::string& accounts) {
  return {FieldList().add("15").add("1").add(accounts).take(),
          [accounts](std::int64_t) { return proto::managed_accounts(accounts); }};
}

Message msg_next_valid_id(long order_id) {
  return {FieldList().add("9").add("1").add(order_id).take(),
          [order_id](std::int64_t) { return proto::next_valid_id(order_id); }};
}

// The one builder whose lambda uses its argument: the time goes into the protobuf form when that
// is built, not when the error is raised here. The text form carries no time.
Message msg_error(long id, int code, const std::string& text, const std::string& json) {
  return {FieldList().add("4").add("2").add(id).add(code).add(text).add(json).take(),
          [id, code, text, json](std::int64_t now_ms) {
            return proto::error(id, now_ms, code, text, json);
          }};
}

Message msg_account_value(const std::string& key, const std::string& value,
                          const std::string& currency, const std::string& account) {
  return {FieldList().add("6").add("2").add(key).add(value).add(currency).add(account).take(),
          [key, value, currency, account](std::int64_t) {
            return proto::account_value(key, value, currency, account);
          }};
}

// The contract comes in by reference, but [=] copies the object itself, so the lambda does not
// depend on the caller's contract staying alive.
Message msg_portfolio(const SimContract& c, double position, double market_price,
                      double market_value, double average_cost, double unrealized, double realized,
                      const std::string& account) {
  FieldList f;
  f.add("7").add("8");
  add_contract_short(f, c);
  f.add(c.strike).add(c.right).add(c.multiplier).add(c.primary_exchange).add(c.currency);
  f.add(c.local_symbol);
  f.add(c.trading_class);
  f.add_qty(position).add(market_price).add(market_value).add(average_cost);
  f.add(unrealized).add(realized).add(account);
  return {f.take(), [=](std::int64_t) {
            return proto::portfolio(c, position, market_price, market_value, average_cost,
                                    unrealized, realized, account);
          }};
}

Message msg_account_update_time(const std::string& hhmm) {
  return {FieldList().add("8").add("1").add(hhmm).take(),
          [hhmm](std::int64_t) { return proto::account_update_time(hhmm); }};
}

Message msg_account_download_end(const std::string& account) {
  return {FieldList().add("54").add("1").add(account).take(),
          [account](std::int64_t) { return proto::account_download_end(account); }};
}

// No layout version stands between the message ID and the request ID here, unlike in
// msg_market_data_type; adding one would shift the fields after it.
Message msg_tick_req_params(long req_id, double min_tick, const std::string& bbo, int permissions) {
  return {FieldList().add("81").add(req_id).add(min_tick).add(bbo).add(permissions).take(),
          [=](std::int64_t) { return proto::tick_req_params(req_id, min_tick, bbo, permissions); }};
}

Message msg_market_data_type(long req_id, int type) {
  return {FieldList().add("58").add("1").add(req_id).add(type).take(),
          [=](std::int64_t) { return proto::market_data_type(req_id, type); }};
}

Message msg_tick_price(long req_id, int tick_type, double price, double size, int attr_mask) {
  return {
      FieldList()
          .add("1")
          .add("6")
          .add(req_id)
          .add(tick_type)
          .add(price)
          .add_qty(size)
          .add(attr_mask)
          .take(),
      [=](std::int64_t) { return proto::tick_price(req_id, tick_type, price, size, attr_mask); }};
}

Message msg_tick_size(long req_id, int tick_type, double size) {
  return {FieldList().add("2").add("6").add(req_id).add(tick_type).add_qty(size).take(),
          [=](std::int64_t) { return proto::tick_size(req_id, tick_type, size); }};
}

// The request ID comes before the order ID, so a client can tell which reqExecutions a listed
// execution answers. Only the text layout depends on the version; the protobuf builder does not
// receive it.
Message msg_execution(int version, long req_id, const SimExecution& e,
                      const std::string& time_zone) {
  FieldList f;
  f.add("11").add(req_id).add(e.order_id);
  add_contract_short(f, e.contract);
  f.add(0.0).add("").add(e.contract.multiplier).add(e.contract.exchange);
  f.add(e.contract.currency).add(e.contract.local_symbol).add(e.contract.trading_class);
  // The contract's exchange goes out twice: above as part of the contract, and here after the
  // account as the place of the execution.
  f.add(e.exec_id)
      .add(gateway_time_text(e.time, time_zone))
      .add(e.account)
      .add(e.contract.exchange);
  f.add(e.side).add_qty(e.shares).add(e.price).add(e.perm_id).add(e.client_id).add(0);
  f.add_qty(e.cum_qty).add(e.avg_price).add(e.order_ref).add("").add("").add("");
  f.add(1);  // lastLiquidity: added
  // Both gates append at the end, in version order: a client at 180 gets the first extra field,
  // one at 198 or above gets both.
  if (version >= 178) f.add(false);
  if (version >= 198) f.add("");  // submitter
  return {f.take(),
          [req_id, e, time_zone](std::int64_t) { return proto::execution(req_id, e, time_zone); }};
}

Message msg_execution_end(long req_id) {
  return {FieldList().add("55").add("1").add(req_id).take(),
          [req_id](std::int64_t) { return proto::execution_end(req_id); }};
}

// Carries neither an order ID nor a request ID: the client matches it to its execution by exec_id
// alone, so that must equal the one sent by msg_execution.
Message msg_commission_report(const SimExecution& e) {
  return {FieldList()
              .add("59")
              .add("1")
              .add(e.exec_id)
              .add(e.commission)
              .add("USD")
              .add(e.realized_pnl)
              .add(kUnsetDouble)
              .add(0)
              .take(),
          [e](std::int64_t) { return proto::commission_report(e); }};
}

// Like msg_tick_req_params, this layout has no version field after the message ID.
Message msg_pnl(long req_id, double daily, double unrealized, double realized) {
  return {FieldList().add("94").add(req_id).add(daily).add(unrealized).add(realized).take(),
          [=](std::int64_t) { return proto::pnl(req_id, daily, unrealized, realized); }};
}

// Reports the order's own status; the overload below lets a caller send another one without
// changing the order.
Message msg_order_status(const SimOrder& o) {
  return msg_order_status(o, o.status());
}

// The remaining quantity is worked out here rather than stored: an order for 3 with 1 filled
// reports 1 and 2. The average and last fill prices are sent as the order holds them.
Message msg_order_status(const SimOrder& o, const std::string& status) {
  return {FieldList()
              .add("3")
              .add(o.order_id)
              .add(status)
              .add_qty(o.filled)
              .add_qty(o.quantity - o.filled)
              .add(o.avg_fill_price)
              .add(o.perm_id)
              .add(o.parent_id)
              .add(o.last_fill_price)
              .add(o.client_id)
              .add("")
              .add(0.0)
              .take(),
          [o, status](std::int64_t) { return proto::order_status(o, status); }};
}

Message msg_open_order(int version, const SimOrder& o) {
  return msg_open_order(version, o, o.status());
}

// The longest layout, read strictly by position. Features the simulator does not model still need
// their placeholder, because one field too many or too few makes the client misread everything
// after it.
Message msg_open_order(int version, const SimOrder& o, const std::string& status) {
  const SimContract& c = o.contract;
  FieldList f;
  f.add("5").add(o.order_id);
  add_contract_short(f, c);
  f.add("0").add("?").add(c.multiplier).add(c.exchange).add(c.currency).add(c.local_symbol);
  f.add(c.trading_class);
  f.add(o.action).add_qty(o.quantity).add(o.order_type);
  // An unset limit or stop price goes out as 0, so the internal marker for "unset" does not reach
  // the client as a price.
  f.add(o.lmt_price == kUnsetDouble ? 0.0 : o.lmt_price);
  f.add(o.aux_price == kUnsetDouble ? 0.0 : o.aux_price);
  f.add(o.tif).add(o.oca_group).add(o.account).add("").add(0).add(o.order_ref);
  f.add(o.client_id).add(o.perm_id).add(o.outside_rth).add(false).add("0").add("");
  // Made up from the order: perm ID 77 on account DU1 gives "77.0/DU1/" followed by the quantity.
  f.add(std::to_string(o.perm_id) + ".0/" + o.account + "/" + qty_text(o.quantity));
  f.add("").add("").add("");     // faGroup, faMethod, faPercentage
  // The one field here that disappears with a newer version: below 177 four allocation fields are
  // sent, from 177 on three.
  if (version < 177) f.add("");  // faProfile
  f.add("").add("").add("").add("").add("").add(0).add("").add(-1).add(0);
  // startingPrice, stockRefPrice, delta, stockRangeLower, stockRangeUpper
  f.add("").add("").add("").add("").add("");
  f.add(kUnsetInt).add(false).add(false).add(false).add("");  // displaySize .. minQty
  f.add(o.oca_type).add(false).add(false).add("");  // ocaType, eTradeOnly, firmQuote, nbbo
  f.add(o.parent_id).add(0).add("").add(0);         // parentId, triggerMethod, vol, volType
  f.add("None").add("");                            // deltaNeutralOrderType, auxPrice
  f.add(0).add("").add("").add("").add("?").add(false).add(0).add("");  // the delta-neutral block
  f.add(false).add(0).add("").add("").add("").add("");  // continuousUpdate .. basisPointsType
  f.add("").add(0).add(0).add(0);                       // comboLegsDescrip, three counts
  f.add(kUnsetInt).add(kUnsetInt).add("");              // scale sizes, scalePriceIncrement
  f.add("").add(false).add("").add("IB").add(false);    // hedgeType .. notHeld
  // Filled-in margins are what marks a what-if order. The loop below then reads nine of them, so
  // what_if_margins must be empty or hold at least nine.
  const bool what_if = !o.what_if_margins.empty();
  f.add(false).add("").add(false).add(what_if);  // deltaNeutralContract, algo, solicited, whatIf
  // In the text form a what-if order shows PreSubmitted whatever status the caller passed; the
  // protobuf builder gets the caller's status and the order.
  f.add(what_if ? std::string("PreSubmitted") : status);
  for (std::size_t i = 0; i < 9; ++i) {  // margins before/change/after
    if (what_if) {
      f.add(o.what_if_margins[i]);
    } else {
      f.add(kUnsetDouble);
    }
  }
  f.add("").add("").add("").add("");  // commissions, their currency
  // Thirteen fields that sit in the middle of the layout, before the warning text, so they cannot
  // move to the gates at the end. The last is a count of allocations; being 0, no entries follow
  // it.
  if (version >= 195) {
    f.add("");                              // marginCurrency
    for (int i = 0; i < 9; ++i) f.add("");  // outside-hours margins: not computed
    f.add("").add("").add(0);               // suggestedSize, rejectReason, allocations
  }
  f.add("");                // warningText
  f.add(false).add(false);  // randomizeSize, randomizePrice
  // The count tells the client how many conditions to read. Each is its type, its conjunction and
  // its values, whose number depends on the type.
  f.add(static_cast<int>(o.conditions.size()));
  for (const auto& cond : o.conditions) {
    f.add(cond.type).add(cond.conjunction);
    for (const auto& v : cond.values) f.add(v);
  }
  // Sent only after at least one condition. A single condition with three values makes eight
  // fields with the count and these two flags; without conditions the 0 is followed directly by
  // the next block.
  if (!o.conditions.empty()) f.add(o.conditions_ignore_rth).add(o.conditions_cancel_order);
  f.add("None");
  for (int i = 0; i < 6; ++i) f.add(kUnsetDouble);  // triggerPrice .. adjustedTrailingAmount
  f.add(0).add("").add("").add("");                 // adjustableTrailingUnit, soft dollar tier
  f.add("0").add(false).add(false).add(false).add(false);  // cashQty .. usePriceMgmtAlgo
  f.add("").add("").add(false);                            // duration, postToAts, autoCancelParent
  f.add("").add("").add("").add("").add("");               // minTradeQty .. midOffsetAtHalf
  // From here on fields are appended in ascending version order: a client at 190 gets those of
  // 183, 184, 185 and 189 and nothing later. A new field belongs after the gates of lower
  // versions.
  if (version >= 183) f.add("");
  if (version >= 184) f.add(false);
  if (version >= 185) f.add("");
  if (version >= 189) f.add(false);
  if (version >= 193) f.add("").add(kUnsetInt);
  if (version >= 198) f.add("");     // submitter
  if (version >= 199) f.add(false);  // imbalanceOnly
  // The lambda keeps a copy of the whole order, so both forms show it as it was at this call, even
  // if it fills before the message is sent.
  return {f.take(), [o, status](std::int64_t) { return proto::open_order(o, status); }};
}

// Has no content of its own; it tells the client that the list of open orders is complete.
Message msg_open_order_end() {
  return {FieldList().add("53").add("1").take(),
          [](std::int64_t) { return proto::open_order_end(); }};
}

// The time is fixed by the caller in whole seconds; the lambda ignores the milliseconds it is
// given, so both forms carry the same value.
Message msg_current_time(long long epoch_seconds) {
  return {FieldList().add("49").add("1").add(epoch_seconds).take(),
          [epoch_seconds](std::int64_t) { return proto::current_time(epoch_seconds); }};
}

}  // namespace quillon::sim
