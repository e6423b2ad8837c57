// The fresh entry from flat: stale-order sweep, anchor price, ATR stop snapped to the tick grid,
// the strategy's close time, three consecutive order IDs, one OCA group, then entry, stop exit and
// end-of-day exit sent as one chain (transmit false, false, true) that stops at the first order
// not sent, with one status line saying which went out. Main thread, from place_signal.
// No lock is held here: the price feed, the order book and the position book each take their own
// for one step.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "config/instruments.h"
#include "host/intake_loop.h"
#include "host/messages.h"
#include "orders/live_exits.h"
#include "orders/order_chain.h"
#include "orders/order_templates.h"
#include "orders/session_close.h"
#include "orders/signal_fields.h"
#include "orders/sizing.h"
#include "orders/stop_reference.h"
#include "orders/trader.h"

namespace quillon {
namespace {

// The close time of the signal's strategy as found in the table (any JSON value; the end-of-day
// builder rejects what is not "HH:MM:SS"), else DEFAULT_CLOSE_ET.
json::Value close_time_for(const json::Value* strategy, const CloseTimeTable& table) {
  if (strategy != nullptr && (strategy->is_array() || strategy->is_object())) {
    throw std::invalid_argument("'strategy' must not be an array or an object");
  }
  // A number, a boolean or null matches no strategy id.
  if (strategy == nullptr || strategy->is_string()) {
    const std::string id = strategy == nullptr ? std::string() : strategy->as_string();
    for (const auto& [key, value] : table) {
      if (key == id) return value;
    }
  }
  return json::Value(DEFAULT_CLOSE_ET);
}

// Seconds as the host reads them in a line: whole, rounded down.
std::string whole_seconds(double seconds) {
  return std::to_string(static_cast<long long>(seconds < 0.0 ? 0.0 : seconds));
}

}  // namespace

void Trader::_enter_bracket(const std::string& sym, const json::Value& signal,
                            const tws::Contract& contract, Side side, std::int64_t qty,
                            bool long_entry, std::int64_t target_qty) {
  // Orders still open for the symbol (exits of an older bracket no longer recorded, say) would
  // act on the new position: they go first.
  const int cancelled = cancel_open_orders_for(sym);
  if (cancelled > 0) {
    _log("Cancelled " + std::to_string(cancelled) + " stale order(s) for " + sym +
         " before new entry");
  }

  const Side exit_side = opposite(side);

  // The stop is measured from the freshest price known of the month the entry trades: the feed's
  // while it is recent, else the signal's; an older feed price only for want of both, and said.
  const std::string month = contract.lastTradeDateOrContractMonth.substr(0, 6);
  const std::optional<SeenPrice> seen = _price_feed.last_seen(sym, month);
  const double feed_age = seen ? _clock.monotonic_seconds() - seen->at : 0.0;
  // The signal's "price" is read only when the feed's will not do: with a fresh tick, even a
  // malformed one is not looked at.
  std::optional<double> signal_price;
  const bool feed_fresh = seen && seen->price != 0.0 && feed_age <= FRESH_PRICE_AGE;
  if (const json::Value* price = signal.find("price"); !feed_fresh && counts_as_set(price)) {
    signal_price = signal_real(*price, "price");
  }
  const StopAnchor anchor = choose_stop_anchor(
      seen ? std::optional<double>(seen->price) : std::nullopt, feed_age, signal_price);
  const double last_price = anchor.price;
  if (anchor.source == AnchorSource::Signal && seen && seen->price != 0.0) {
    _log("Stop for " + sym + " measured from the signal's price: the last tick of " + month +
         " is " + whole_seconds(feed_age) + " s old");
  } else if (anchor.source == AnchorSource::StaleFeed) {
    std::string price_text;
    json::append_real(price_text, last_price);
    const std::string line = "Stop for " + sym + " measured from the last tick of " + month +
                             " at " + price_text + ", " + whole_seconds(feed_age) +
                             " s old: no fresher tick and no price in the signal";
    _log(line);
    _emit(status_message(status_kind::STOP_FROM_STALE_PRICE, line, sym));
  }

  // Without a price there is no stop to protect the entry: no order at all is better.
  if (last_price <= 0.0) {
    _log("No price available for " + sym +
         " \u2014 bracket order aborted. Ensure the signal carries a 'price' field.");
    const std::string reason = "No price for " + sym + ": bracket entry not sent";
    _emit(status_message(status_kind::NO_PRICE, reason, sym));
    _refused(status_kind::NO_PRICE);
    _journal_refusal(reason);
    return;
  }

  // The signal's own volatility when it gives a usable one; the table's typical figure otherwise.
  double atr = atr20_fallback(sym).value_or(100.0);
  if (const json::Value* atr20 = signal.find("atr20"); counts_as_set(atr20)) {
    const double given = signal_real(*atr20, "atr20");
    if (given > 0.0) atr = given;
  }

  // Event-driven signals get a tighter stop.
  const json::Value* unit = signal.find("unit");
  const double stop_mult = unit != nullptr && unit->is_string() && unit->as_string() == "8b_event"
                               ? STOP_MULT_EVENT
                               : STOP_MULT_NORMAL;

  // The exchange accepts stop prices only on the tick grid; a stop that could never trigger fails
  // the entry here, before an order ID is taken.
  const double stop_price = bracket_stop_price(last_price, atr, stop_mult, long_entry);

  const json::Value close_time =
      close_time_for(signal.find("strategy"), _settings.STRATEGY_CLOSE_ET);

  // Three consecutive IDs, taken together so that the chain gets all three or none; the OCA group
  // is named after the entry so that each bracket's exits cancel only each other.
  const long entry_id = _session.next_ids(3);
  const long stop_id = entry_id + 1;
  const long eod_id = entry_id + 2;
  const std::string oca_group = bracket_oca_group(sym, entry_id);

  // All three are built before any is sent: a malformed close time fails here, with nothing
  // placed. The entry is held (transmit off) until the last order of the chain releases it.
  tws::Order entry = _market_order(side, qty);
  entry.transmit = false;
  entry.orderId = entry_id;
  tws::Order stop = _stop_order(exit_side, qty, stop_price, entry_id, oca_group);
  stop.orderId = stop_id;
  tws::Order eod = _eod_market_order(exit_side, qty, entry_id, oca_group, close_time, _clock,
                                     _session_close(sym, close_time));
  eod.orderId = eod_id;

  // The next change of position must cancel these exits, or they would act on it.
  _orders.record_exits(sym, stop_id, eod_id);

  std::string stop_text;
  json::append_real(stop_text, stop_price);
  _log("Bracket entry " + std::string(side_text(side)) + " " + std::to_string(qty) + " " + sym +
       " @ MKT  stop=" + stop_text + " eod_close=" + close_time.as_string() + " oca=" + oca_group +
       "  ids=(" + std::to_string(entry_id) + "," + std::to_string(stop_id) + "," +
       std::to_string(eod_id) + ")");

  // Every order is known before it is sent, so that an early report from the gateway finds it.
  const long ids[3] = {entry_id, stop_id, eod_id};
  const tws::Order* orders[3] = {&entry, &stop, &eod};
  const Side sides[3] = {side, exit_side, exit_side};
  const OrderKind kinds[3] = {OrderKind::Market, OrderKind::Stop, OrderKind::Market};
  const BracketRole roles[3] = {BracketRole::Entry, BracketRole::Stop, BracketRole::EndOfDay};
  for (std::size_t i = 0; i < 3; ++i) {
    _positions.placed({ids[i], sym, sides[i], qty, kinds[i], roles[i], entry_id,
                       orders[i]->transmit, month, i == 1 ? stop_price : 0.0});
  }
  // The chain stops at the first order that does not go out: the end-of-day exit carries the
  // transmit flag, and sent after a missing stop it would release an unprotected entry.
  // Entered from flat: unless orders are in flight already, the reported position is 0; the exits
  // are followed only for what they execute.
  const ChainOutcome outcome = send_chain(3, [&](std::size_t i) {
    const std::optional<std::int64_t> reported =
        i == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
    return _place_tracked(reported, target_qty, ids[i], contract, *orders[i]);
  });
  for (std::size_t i = 0; i < outcome.failed && i < 3; ++i) _sent(ids[i], roles[i]);
  if (outcome.failed < 3) {
    _failed(status_kind::BRACKET_CUT_SHORT);
    // Nothing of a cut chain was transmitted (the last order releases the others), so none of it
    // is in flight.
    _positions.on_chain_cut(ids, outcome.failed);
    report_order_lines(_out,
                       {{status_kind::BRACKET_CUT_SHORT,
                         bracket_cut_message(sym, ids, outcome.failed, outcome.why), sym, ids[0]}});
    if (outcome.raised) {
      // Still a processing error; the host has heard of it by the bracket's line.
      try {
        std::rethrow_exception(outcome.raised);
      } catch (const std::exception& e) {
        throw ReportedFailure(e.what(), status_kind::BRACKET_CUT_SHORT);
      }
    }
  }
}

std::optional<UtcMicros> Trader::_session_close(const std::string& sym,
                                                const json::Value& close_time) {
  const std::optional<SessionHoursBook::Hours> hours = _session_hours.hours(sym);
  if (!hours) {
    _log("No session hours of " + sym +
         " from IB yet: the end-of-day exit keeps the strategy's close");
    return std::nullopt;
  }
  // The liquid hours are the session a DAY order within regular hours fills in; the trading hours
  // serve where they do not read.
  std::string problem;
  std::optional<SessionHours> parsed = parse_session_hours(hours->liquid, problem);
  std::string which = "liquid";
  if (!parsed) {
    std::string trading_problem;
    parsed = parse_session_hours(hours->trading, trading_problem);
    which = "trading";
    if (!parsed) {
      _log("Session hours of " + sym + " do not read (liquid hours: " + problem +
           "; trading hours: " + trading_problem +
           "): the end-of-day exit keeps the strategy's close");
      return std::nullopt;
    }
  }
  const DayClose day = day_close(_clock.utc_now(), *parsed, hours->zone);
  switch (day.kind) {
    case DayClose::Kind::Open: {
      // Said only where it moves the exit: on an early close.
      const UtcMicros now = _clock.utc_now();
      if (close_time.is_string()) {
        const std::string exit = eod_exit_time(now, close_time, day.close);
        if (exit != eod_condition_time(now, close_time)) {
          _log("Session of " + sym + " ends " + date_time_text(day.close) + " UTC today (its " +
               which + " hours): its end-of-day exit is released at " + exit + " UTC");
        }
      }
      return day.close;
    }
    case DayClose::Kind::Closed:
      _log("The exchange of " + sym +
           " is closed today by its session hours: the end-of-day exit keeps the strategy's close");
      return std::nullopt;
    case DayClose::Kind::Unknown:
      break;
  }
  _log("Session hours of " + sym + " do not say when today's session ends (" + day.why +
       "): the end-of-day exit keeps the strategy's close");
  return std::nullopt;
}

}  // namespace quillon
