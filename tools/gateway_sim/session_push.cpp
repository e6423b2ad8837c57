// The session's pushed traffic (see session.h): engine events as frames, account and P&L updates
// after fills, price ticks from the walk, the replay file, pushed ticks and the storm, the clock.
#include <algorithm>
#include <random>

#include "gateway_sim/frame_writer.h"
#include "gateway_sim/session.h"
#include "gateway_sim/time_text.h"
#include "gateway_sim/wire.h"

namespace quillon::sim {
namespace {

// The limit is tested before each frame is added, so the queue can pass 1 MiB by up to one frame.
constexpr std::size_t kStormHighWater = 1 << 20;  // bytes queued before the storm waits

// A foreign holding's portfolio line, as IB reports such an instrument: its own conId, security
// type and exchange; an option with its expiry, strike and right. Priced at 100 against an average
// cost of 90 per unit, so that its P&L is not zero and a client that counted it would show it.
Message foreign_frame(const ForeignHolding& h, std::size_t index, const Engine& engine) {
  SimContract c;
  // The index keeps the conIds of several holdings apart, even when they share a symbol.
  c.con_id = 800000001 + static_cast<long>(index);
  c.symbol = h.symbol;
  c.sec_type = h.sec_type;
  c.primary_exchange = h.exchange;
  c.local_symbol = h.symbol;
  c.trading_class = h.symbol;
  double multiplier = 1;
  if (h.sec_type != "STK") {
    c.expiry = futures_expiry("202606");
    const Instrument* inst = engine.instrument(h.symbol);
    // Any type but a stock is scaled by the multiplier of the simulated instrument of that symbol,
    // or by 100 when the engine has none.
    multiplier = inst != nullptr ? inst->multiplier : 100;
    c.multiplier = qty_text(multiplier);
  }
  if (h.sec_type == "FOP" || h.sec_type == "OPT") {
    c.strike = 100;
    c.right = "C";
  }
  const double price = 100, cost = 90;
  // For 2 units at multiplier 50 the value is 10000, the average cost 4500 and the unrealized P&L
  // 1000.
  return msg_portfolio(c, h.quantity, price, h.quantity * price * multiplier, cost * multiplier,
                       h.quantity * (price - cost) * multiplier, 0.0, engine.account());
}

}  // namespace

// --- engine events -> frames ------------------------------------------------------------------

void Session::apply(std::vector<Event>& events) {
  for (auto& ev : events) {
    if (auto* o = std::get_if<OrderEvent>(&ev)) {
      if (order_reports_delay_.count() > 0) {
        // A gateway slow to confirm: what it says of the order comes later than its other words.
        delayed_.push_back(
            Delayed{Steady::now() + order_reports_delay_,
                    {msg_open_order(version_, o->order), msg_order_status(o->order)}});
        log_line("order " + std::to_string(o->order.order_id) + " " + o->order.status() +
                 " (reported late)");
        continue;
      }
      send(msg_open_order(version_, o->order));
      send(msg_order_status(o->order));
      log_line("order " + std::to_string(o->order.order_id) + " " + o->order.status());
    } else if (auto* f = std::get_if<FillEvent>(&ev)) {
      // The request ID -1 marks an execution that no client request asked for.
      send(msg_execution(version_, -1, f->execution, options_.execution_time_zone));
      if (options_.repeat_live_executions) {
        send(msg_execution(version_, -1, f->execution, options_.execution_time_zone));
      }
      if (!options_.omit_fill_status) send(msg_order_status(f->order));
      send(msg_open_order(version_, f->order));
      // A repeated execution brings its commission report twice as well; repeat_commission_reports
      // doubles the commission report alone.
      const bool repeat = options_.repeat_live_executions || options_.repeat_commission_reports;
      if (commission_reports_delay_.count() > 0) {
        // A commission report that comes after the fill's other reports and later traffic.
        Delayed late{Steady::now() + commission_reports_delay_,
                     {msg_commission_report(f->execution)}};
        if (repeat) late.frames.push_back(msg_commission_report(f->execution));
        delayed_.push_back(std::move(late));
      } else {
        send(msg_commission_report(f->execution));
        if (repeat) send(msg_commission_report(f->execution));
      }
      log_line("order " + std::to_string(f->order.order_id) + " Filled: " + f->execution.side +
               " " + qty_text(f->execution.shares) + " " + f->order.contract.symbol + " @ " +
               java_double(f->execution.price));
      if (account_updates_ && options_.portfolio_delay.count() > 0) {
        // The frame is built now and only its sending waits, so it carries the position as of this
        // moment even if later fills change it. The account values and the update time below are
        // not held back.
        if (auto frame = portfolio_frame(f->position_key)) {
          delayed_.push_back(Delayed{Steady::now() + options_.portfolio_delay, {*frame}});
        }
      } else if (account_updates_) {
        send_portfolio(f->position_key);
      }
      if (account_updates_) {
        send_account_values();
        send(msg_account_update_time(hhmm_text(now())));
      }
      // P&L has its own subscriptions in pnl_ids_, so it goes out whether or not account updates
      // are on.
      send_pnl();
    } else if (auto* c = std::get_if<CancelEvent>(&ev)) {
      send(msg_order_status(c->order));
      send(msg_error(c->order.order_id, 202, "Order Canceled - reason:"));
      log_line("order " + std::to_string(c->order.order_id) + " Cancelled");
    } else if (auto* e = std::get_if<ErrorEvent>(&ev)) {
      send(msg_error(e->id, e->code, e->text));
      log_line("error " + std::to_string(e->id) + " " + std::to_string(e->code) + ": " + e->text);
    } else if (auto* st = std::get_if<SettleEvent>(&ev)) {
      if (account_updates_) {
        send_portfolio(st->book);
        send_account_values();
        send(msg_account_update_time(hhmm_text(now())));
      }
      send_pnl();
      log_line("settled " + st->book);
    }
  }
  // Leaves the caller's vector empty, so applying it again sends nothing twice.
  events.clear();
}

void Session::send_account_values() {
  const std::string& acct = engine_.account();
  const double nlv = engine_.net_liquidation();
  // Realized P&L is kept apart from cash in the engine and is added here to give the total cash
  // value.
  const double cash = engine_.cash() + engine_.realized_total();
  send(msg_account_value("AccountCode", acct, "", acct));
  send(msg_account_value("AccountType", "INDIVIDUAL", "", acct));
  send(msg_account_value("Currency", "USD", "USD", acct));
  send(msg_account_value("TotalCashValue", money_text(cash), "USD", acct));
  send(msg_account_value("UnrealizedPnL", money_text(engine_.unrealized_total()), "USD", acct));
  send(msg_account_value("RealizedPnL", money_text(engine_.realized_total()), "USD", acct));
  send(msg_account_value("AvailableFunds", money_text(nlv), "USD", acct));
  // With a net liquidation of 100000 this reports 400000.
  send(msg_account_value("BuyingPower", money_text(nlv * 4), "USD", acct));
  send(msg_account_value("NetLiquidation", money_text(nlv), "USD", acct));
}

std::optional<Message> Session::portfolio_frame(const std::string& book) const {
  auto it = engine_.month_positions().find(book);
  // An unknown book yields no frame; the callers test for that and skip the line.
  if (it == engine_.month_positions().end()) return std::nullopt;
  const Position& p = it->second;
  const std::string& symbol = p.contract.symbol;
  const Instrument* inst = engine_.instrument(symbol);
  const double mult = inst != nullptr ? inst->multiplier : 1.0;
  const double price = engine_.month_price(p.contract.symbol, p.contract.expiry);
  // The average cost is per contract with the multiplier in it: 2 contracts bought at 4990 with
  // multiplier 50, now at 5000, give a value of 500000 and an average cost of 249500.
  return msg_portfolio(p.contract, p.quantity, price, p.quantity * price * mult,
                       p.average_price * mult, engine_.book_unrealized(book), p.realized,
                       engine_.account());
}

void Session::send_portfolio(const std::string& book) {
  if (auto frame = portfolio_frame(book)) send(*frame);
}

void Session::send_account_download() {
  send_account_values();
  // Everything after the account values is collected in one batch, so that the end-of-download
  // frame stays behind the portfolio lines whether the batch is sent now or later.
  Delayed rest;
  for (const auto& [book, p] : engine_.month_positions()) {
    if (auto frame = portfolio_frame(book)) rest.frames.push_back(*frame);
  }
  for (std::size_t i = 0; i < options_.foreign_holdings.size(); ++i) {
    rest.frames.push_back(foreign_frame(options_.foreign_holdings[i], i, engine_));
  }
  rest.frames.push_back(msg_account_update_time(hhmm_text(now())));
  rest.frames.push_back(msg_account_download_end(engine_.account()));
  if (options_.download_portfolio_delay.count() > 0) {
    rest.due = Steady::now() + options_.download_portfolio_delay;
    delayed_.push_back(std::move(rest));
    return;
  }
  for (const auto& f : rest.frames) send(f);
}

void Session::send_pnl() {
  // Computed once before the loop, so every P&L subscription gets the same figures.
  const double daily = engine_.daily_pnl(now());
  const double u = engine_.unrealized_total(), re = engine_.realized_total();
  for (long id : pnl_ids_) send(msg_pnl(id, daily, u, re));
}

// --- prices -----------------------------------------------------------------------------------

int Session::data_type_sent() const {
  // Types 3 and 4 ask for delayed data only where live data is not available.
  if (options_.live_data && market_data_type_ >= 3) return market_data_type_ - 2;
  // With live data, 3 has become 1 and 4 has become 2 above; any other case returns what the
  // client asked for.
  return market_data_type_;
}

void Session::send_ticks(long req_id, double price) {
  // One counter serves all subscriptions and grows by one per quote, so the volume a client sees
  // rises with each quote.
  volume_ += 1;
  if (data_type_sent() < 3) {
    send(msg_tick_price(req_id, 4, price, 1, 0));
    send(msg_tick_size(req_id, 5, 1));
    send(msg_tick_size(req_id, 8, volume_));
    return;
  }
  // A delayed quote one tick either side of the last price, each price tick with its size tick.
  const auto sym = market_data_.find(req_id);
  const Instrument* inst = sym == market_data_.end() ? nullptr : engine_.instrument(sym->second);
  // The fallback covers a request ID or symbol that is not found. With a last price of 5000 and a
  // tick of 0.25 the two sides are 4999.75 and 5000.25.
  const double tick = inst == nullptr ? 0.25 : inst->min_tick;
  send(msg_tick_price(req_id, 66, price - tick, 1, 0));
  send(msg_tick_price(req_id, 67, price + tick, 1, 0));
  send(msg_tick_price(req_id, 68, price, 1, 0));
  send(msg_tick_size(req_id, 71, 1));
  send(msg_tick_size(req_id, 74, volume_));
}

// Every price change runs through here in a fixed order: ticks to the subscribers, then the
// engine, then the position marks. A client therefore sees the price before the reports of any
// fill it causes.
void Session::new_price(const std::string& symbol, double price) {
  for (const auto& [id, sym] : market_data_) {
    // The price given is the symbol's base price; each subscription gets it plus the carry of its
    // own contract month, so 5000 with a carry of 12.5 is quoted as 5012.5.
    if (sym == symbol) send_ticks(id, price + engine_.carry(market_data_month_[id]));
  }
  std::vector<Event> events;
  engine_.set_price(symbol, price, now(), events);
  apply(events);
  // Gathered after apply, so positions opened or closed by this very price are already counted.
  std::vector<std::string> held;  // the symbol's months with a position
  for (const auto& [book, p] : engine_.month_positions()) {
    if (p.contract.symbol == symbol && p.quantity != 0) held.push_back(book);
  }
  const auto steady = Steady::now();
  // A mark_interval of zero turns marks off. last_mark_ is shared by all symbols, so the interval
  // limits marks for the session as a whole.
  if (options_.mark_interval.count() > 0 && !held.empty() &&
      steady - last_mark_ >= options_.mark_interval) {
    last_mark_ = steady;
    if (account_updates_) {
      for (const auto& book : held) send_portfolio(book);
    }
    send_pnl();
  }
}

void Session::push_tick(const std::string& symbol, double price) {
  new_price(symbol, price);
}

// The request ID only selects the symbol: all subscriptions to that symbol get the price, each
// with its carry added. An ID without a subscription does nothing.
void Session::push_tick_req(long req_id, double price) {
  auto it = market_data_.find(req_id);
  if (it != market_data_.end()) new_price(it->second, price);
}

void Session::start_storm(StormOptions storm) {
  storm_ = std::move(storm);
  // Starting again replaces a running storm and counts from zero.
  storm_sent_ = 0;
}

void Session::refill(Steady::time_point) {
  // storm_sent_ counts the price frames plus the marker, so a value above frames means that the
  // marker is queued and the storm is over. This is the same test as in storm_done.
  if (!storm_ || fd_ < 0 || !hello_done_ || storm_sent_ > storm_->frames) return;
  while (out_.size() - out_pos_ < kStormHighWater && storm_sent_ < storm_->frames) {
    // The price cycles through eight quarter steps: from 5000 it climbs to 5001.75 and then starts
    // again at 5000.
    const double price = storm_->start_price + static_cast<double>(storm_sent_ % 8) * 0.25;
    append_message(out_, msg_tick_price(storm_->req_id, 4, price, 1, 0), version_, now_ms());
    ++storm_sent_;
  }
  // Reached only once all price frames are queued; if the buffer filled first, a later refill goes
  // on from storm_sent_. A storm of zero frames sends just the marker.
  if (storm_sent_ == storm_->frames) {
    append_message(out_, msg_error(-1, 2104, storm_->marker_text), version_, now_ms());
    ++storm_sent_;
  }
}

void Session::start_timers(Steady::time_point now_steady) {
  next_tick_ = now_steady + options_.tick_interval;
}

void Session::on_timer(Steady::time_point now_steady) {
  // Entries are queued with different delays and are not sorted by due time, so the whole list is
  // scanned. Those due in the same pass go out in the order they were queued.
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    if (it->due <= now_steady) {
      for (const auto& f : it->frames) send(f);
      it = delayed_.erase(it);
    } else {
      ++it;
    }
  }
  refill(now_steady);
  // A frozen clock moves only through set_clock and advance_clock, which advance the engine
  // themselves.
  if (!frozen_clock_) {
    std::vector<Event> events;
    engine_.advance(now(), events);
    apply(events);
  }
  if (options_.tick_source == TickSource::Manual || now_steady < next_tick_) return;
  // Counted from this call and not from the missed due time, so a late timer gives one tick and no
  // burst to catch up.
  next_tick_ = now_steady + options_.tick_interval;
  // The path starts with the first subscription and then moves like a market, also while no
  // client is connected, so working orders can fill meanwhile.
  if (watched_.empty()) return;
  if (options_.tick_source == TickSource::RandomWalk) {
    std::uniform_int_distribution<int> step(-2, 2);
    for (const auto& inst : options_.instruments) {
      if (watched_.count(inst.symbol) == 0) continue;
      const double last = engine_.price_or_start(inst.symbol);
      // Moves by up to two ticks either way and never below one tick: from 0.25 with a tick of
      // 0.25, a step of -2 would give -0.25 and is raised to 0.25.
      new_price(inst.symbol, std::max(inst.min_tick, last + step(rng_) * inst.min_tick));
    }
  } else if (replay_pos_ < replay_.size()) {
    // One step is used up per tick interval, and after the last one the prices stay where they
    // are. Unlike the random walk, a step also prices instruments that nobody has subscribed to.
    const ReplayStep& step = replay_[replay_pos_++];
    for (const auto& inst : options_.instruments) {
      if (step.symbol.empty() || step.symbol == inst.symbol) new_price(inst.symbol, step.price);
    }
  }
}

void Session::set_clock(UtcTime t) {
  // Set before the engine advances, because apply stamps its frames with now(), which must already
  // return the new time.
  frozen_clock_ = t;
  std::vector<Event> events;
  engine_.advance(t, events);
  apply(events);
}

void Session::advance_clock(std::chrono::microseconds by) {
  if (frozen_clock_) return set_clock(*frozen_clock_ + by);
  // The offset adds up over calls and the clock keeps running with the system clock from there.
  clock_offset_ += by;
  std::vector<Event> events;
  engine_.advance(now(), events);
  apply(events);
}

UtcTime Session::now() const {
  if (frozen_clock_) return *frozen_clock_;
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) +
         clock_offset_;
}

void Session::add_execution(const std::string& symbol, const std::string& side, double shares,
                            double price, UtcTime time, double realized_pnl, long order_id) {
  SimExecution e;
  e.exec_id = engine_.new_exec_id();
  e.order_id = order_id;
  e.contract = engine_.contract_for(symbol, "202606");
  // "BUY" and "BOT" become "BOT"; any other text counts as a sale.
  e.side = side == "BUY" || side == "BOT" ? "BOT" : "SLD";
  e.shares = shares;
  e.price = price;
  // The execution stands as its order's only fill, so the cumulative quantity and the average
  // price are its own.
  e.cum_qty = shares;
  e.avg_price = price;
  e.time = time;
  e.account = engine_.account();
  e.commission = options_.commission_per_contract * shares;
  e.realized_pnl = realized_pnl;
  // The execution is only recorded in the engine; no frame is sent from here.
  engine_.add_execution(e);
}

}  // namespace quillon::sim
