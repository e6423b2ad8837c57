/*
 * Simulates a broker's order handling in memory: orders, last prices and positions live in the
 * engine, and what happens is appended to the caller's event vector. A valid new order starts as
 * Held, is released with its chain by a transmitted order, and is then carried by settle() through
 * PreSubmitted and Working to Filled or Cancelled. New prices, the passing of time and changes to
 * orders lead back to settle(), so one change can set off further fills and cancels. Fills update
 * the position books, from which the P&L is worked out on request with the latest prices. The
 * caller passes in the time, and the P&L day has to be rolled before a price or position changes.
 */
#include "gateway_sim/engine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "gateway_sim/time_text.h"

namespace quillon::sim {

std::string SimOrder::status() const {
  switch (phase) {
    case OrderPhase::Held:
      // The empty text makes report() send nothing for an order still held back.
      return "";
    case OrderPhase::PreSubmitted:
      return "PreSubmitted";
    case OrderPhase::Working:
      return "Submitted";
    case OrderPhase::Filled:
      return "Filled";
    case OrderPhase::Cancelled:
      return "Cancelled";
  }
  return "";
}

// Until set_price() is called for a symbol, its start price serves for fills and P&L.
std::vector<Instrument> default_instruments() {
  return {
      {"MNQ", 2, 0.25, 21050.25, 770561201, "CME"},
      {"MES", 5, 0.25, 5800.0, 770561202, "CME"},
      {"NQ", 20, 0.25, 21050.25, 770561203, "CME"},
      {"ES", 50, 0.25, 5800.0, 770561204, "CME"},
  };
}

namespace {

// A tag of its own for each engine of each run: the wall-clock start (real time, not the
// simulated clock, which tests and by-hand runs pin), the process ID and a count of the
// process's engines, mixed into 32 bits. A journal kept across runs then never meets an
// execution ID of an earlier run, which the bridge would take for a repeat and drop.
std::uint32_t run_tag() {
  // Shared by the engines of the process and atomic, so two engines built at the same instant on
  // different threads still count differently.
  static std::atomic<std::uint64_t> engines{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t x =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  x ^= static_cast<std::uint64_t>(::getpid()) << 32;
  // The multiplier is odd, so different counts add different amounts modulo 2^64; the unsigned
  // overflow is well defined.
  x += 0x9e3779b97f4a7c15ULL * ++engines;
  // splitmix64's finaliser: every input bit moves about half of the output bits.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<std::uint32_t>(x ^ (x >> 32));
}

}  // namespace

// The counters read config_, not the moved-from parameter, so config_ has to be declared before
// them in the class: members are initialised in declaration order.
Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      next_order_id_(config_.first_order_id),
      next_perm_id_(config_.first_perm_id),
      exec_tag_(run_tag()) {}

// Null for an unknown symbol. The pointer leads into config_.instruments and lasts only while that
// vector is unchanged.
const Instrument* Engine::instrument(const std::string& symbol) const {
  for (const auto& i : config_.instruments) {
    if (i.symbol == symbol) return &i;
  }
  return nullptr;
}

SimContract Engine::contract_for(const std::string& symbol, const std::string& month) const {
  SimContract c;
  c.symbol = symbol;
  c.trading_class = symbol;
  const Instrument* inst = instrument(symbol);
  if (inst != nullptr) {
    c.con_id = inst->con_id;
    c.exchange = inst->exchange;
    c.multiplier = qty_text(inst->multiplier);
  }
  c.expiry = futures_expiry(month);
  // The month code comes from the expiry worked out above, not from the month as the caller wrote
  // it.
  c.local_symbol = symbol + futures_month_code(c.expiry);
  return c;
}

// Empty until the symbol's first set_price(). conditions_met() relies on this to keep price
// conditions unmet before there is a real price, where price_or_start() would give the start
// price.
std::optional<double> Engine::last_price(const std::string& symbol) const {
  auto it = prices_.find(symbol);
  if (it == prices_.end()) return std::nullopt;
  return it->second;
}

double Engine::price_or_start(const std::string& symbol) const {
  if (auto p = last_price(symbol)) return *p;
  const Instrument* inst = instrument(symbol);
  return inst != nullptr ? inst->start_price : 0.0;
}

// The table is keyed by year and month, the first six characters of the expiry: "20250620" looks
// up "202506". A month not listed has no carry.
double Engine::carry(const std::string& expiry) const {
  const auto it = config_.month_carry.find(expiry.substr(0, 6));
  return it == config_.month_carry.end() ? 0.0 : it->second;
}

// Prices are kept per symbol, and a month differs only by its carry: a last price of 5800 and a
// carry of 52.5 give 5852.5.
double Engine::month_price(const std::string& symbol, const std::string& expiry) const {
  return price_or_start(symbol) + carry(expiry);
}

std::vector<SimOrder> Engine::orders() const {
  std::vector<SimOrder> all;
  for (const auto& [id, o] : orders_) all.push_back(o);
  return all;
}

// Leaves out Held orders, which have not been released yet, as well as finished ones.
std::vector<SimOrder> Engine::open_orders() const {
  std::vector<SimOrder> open;
  for (const auto& [id, o] : orders_) {
    if (o.phase == OrderPhase::PreSubmitted || o.phase == OrderPhase::Working) open.push_back(o);
  }
  return open;
}

// Keeps the months of a symbol in separate books, for example "MES 20250620".
std::string book_key(const SimContract& contract) {
  return contract.symbol + " " + contract.expiry;
}

std::map<std::string, Position> Engine::positions() const {
  std::map<std::string, Position> by_symbol;
  for (const auto& [book, p] : positions_) {
    Position& sum = by_symbol[p.contract.symbol];
    // The first book is taken even when flat, so the sum has a contract; after that only a held
    // month replaces it. Quantity and realized P&L are summed over the months, but contract and
    // average price are those of one month.
    if (sum.contract.symbol.empty() || p.quantity != 0) {
      sum.contract = p.contract;
      sum.average_price = p.average_price;
    }
    sum.quantity += p.quantity;
    sum.realized += p.realized;
  }
  return by_symbol;
}

// Long 2 at 5800 with a price of 5810 and a multiplier of 5 gives 10 * 2 * 5 = 100. A short has a
// negative quantity, which turns the sign.
double Engine::book_unrealized(const std::string& book) const {
  auto it = positions_.find(book);
  if (it == positions_.end() || it->second.quantity == 0) return 0.0;
  const std::string& symbol = it->second.contract.symbol;
  const Instrument* inst = instrument(symbol);
  const double mult = inst != nullptr ? inst->multiplier : 1.0;
  return (month_price(symbol, it->second.contract.expiry) - it->second.average_price) *
         it->second.quantity * mult;
}

double Engine::unrealized(const std::string& symbol) const {
  double sum = 0;
  for (const auto& [book, p] : positions_) {
    if (p.contract.symbol == symbol) sum += book_unrealized(book);
  }
  return sum;
}

double Engine::unrealized_total() const {
  double sum = 0;
  for (const auto& [book, p] : positions_) sum += book_unrealized(book);
  return sum;
}

double Engine::realized_total() const {
  double sum = 0;
  for (const auto& [sym, p] : positions_) sum += p.realized;
  return sum;
}

// Being const, this cannot start a new day itself. With a base of 300 and a total of 450 it
// answers 150; without a day rule it answers the total since the start.
double Engine::daily_pnl(UtcTime now) const {
  const double total = realized_total() + unrealized_total();
  if (!config_.pnl_day_start) return total;
  // Nothing has moved the P&L in this day yet: it is where the reset left it.
  if (!pnl_day_end_ || now >= *pnl_day_end_) return 0.0;
  return total - pnl_day_base_;
}

void Engine::roll_pnl_day(UtcTime now) {
  if (!config_.pnl_day_start || (pnl_day_end_ && now < *pnl_day_end_)) return;
  // Days are 23 to 25 hours long across a clock change: 26 hours on is inside the next one.
  const UtcTime start = config_.pnl_day_start(now);
  pnl_day_end_ = config_.pnl_day_start(start + std::chrono::hours(26));
  // The base is the total as it stands now, so callers must roll the day before they change a
  // price or position; otherwise the day's first move would vanish into the base.
  pnl_day_base_ = realized_total() + unrealized_total();
}

// Fills leave config_.cash alone. Commissions still count, since fill_part() puts them into the
// average price or the realized P&L.
double Engine::net_liquidation() const {
  return config_.cash + realized_total() + unrealized_total();
}

void Engine::add_execution(SimExecution execution) {
  executions_.push_back(std::move(execution));
}

// Sets the book outright rather than adding to it, and sends no event. Realized P&L already in the
// book stays.
void Engine::add_position(const std::string& symbol, const std::string& month, double quantity,
                          double average_price) {
  const SimContract contract = contract_for(symbol, month);
  Position& p = positions_[book_key(contract)];
  p.contract = contract;
  p.quantity = quantity;
  p.average_price = average_price;
}

std::string Engine::new_exec_id() {
  char buf[48];
  // IB's shape: eight hex digits, eight more, ".01.01".
  std::snprintf(buf, sizeof buf, "%08x.%08x.01.01", static_cast<unsigned>(exec_tag_), ++exec_seq_);
  return buf;
}

// The checks come before any change, so a refused order leaves the engine as it was and yields one
// ErrorEvent. Their order decides which error an order with several faults gets.
void Engine::place(SimOrder order, UtcTime now, std::vector<Event>& out) {
  const long id = order.order_id;
  auto error = [&](int code, const std::string& text) {
    out.push_back(ErrorEvent{id, code, text});
  };
  if (instrument(order.contract.symbol) == nullptr) {
    return error(200, "No security definition has been found for the request");
  }
  if (order.action != "BUY" && order.action != "SELL") {
    return error(321, "Error validating request.-'bN' : cause - Invalid side: " + order.action);
  }
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!(order.quantity > 0)) return error(434, "The order size cannot be zero.");
  const std::string& type = order.order_type;
  if (type != "MKT" && type != "STP" && type != "LMT") {
    return error(387, "Unsupported order type for this exchange and security type.");
  }
  if (type == "STP" && order.aux_price == kUnsetDouble) {
    return error(321, "Error validating request.-'bN' : cause - Missing stop price.");
  }
  if (type == "LMT" && order.lmt_price == kUnsetDouble) {
    return error(321, "Error validating request.-'bN' : cause - Missing limit price.");
  }
  // A parent has to be placed before its children. This also guarantees the orders_.at() lookup of
  // the parent further down.
  if (order.parent_id != 0 && orders_.count(order.parent_id) == 0) {
    return error(135, "Can't find order with id =" + std::to_string(order.parent_id));
  }
  // These IDs were used up without leaving an order in orders_, so the lookup below would not find
  // them.
  if (spent_ids_.count(id) > 0) return error(103, "Duplicate order id");
  if (auto it = orders_.find(id); it != orders_.end()) {
    SimOrder& existing = it->second;
    if (existing.done()) return error(103, "Duplicate order id");
    // A placeOrder for a live order modifies it: new terms, same state.
    order.phase = existing.phase;
    order.perm_id = existing.perm_id;
    order.expires = existing.expires;
    existing = order;
    // The status has not changed, so report() would stay silent; forgetting the last one makes it
    // tell the new terms.
    reported_.erase(id);
    if (existing.phase != OrderPhase::Held) report(existing, out);
    settle(now, out);
    return;
  }
  // parent_id uses 0 for "no parent", so an order numbered 0 could not be told from none.
  if (id <= 0) return error(103, "Duplicate order id");
  order.contract = contract_for(order.contract.symbol, order.contract.expiry);
  order.perm_id = next_perm_id_++;
  if (order.parent_id != 0) order.parent_perm_id = orders_.at(order.parent_id).perm_id;
  order.account = order.account.empty() ? config_.account : order.account;
  // Orders other than GTC get an end time, at which advance() cancels them.
  if (order.tif != "GTC") order.expires = trading_day_end(now);
  order.phase = OrderPhase::Held;
  // Keeps the next ID above every one placed here: with 10 next, placing order 50 makes it 51,
  // while placing order 7 leaves it at 10.
  next_order_id_ = std::max(next_order_id_, id + 1);
  SimOrder& stored = orders_[id] = order;
  // The order stays Held until a later one in its chain is transmitted. With parent 1 and child 2
  // untransmitted, a transmitted child 3 releases all three.
  if (!stored.transmit) return;
  std::vector<long> released;
  release_chain(stored, released);
  // Settling comes before the reports: an order that starts working or fills at once has its newer
  // status in reported_, so the loop below adds an event only for those still PreSubmitted.
  settle(now, out);
  for (long r : released) report(orders_.at(r), out);
}

// The chain is one level deep: the root, being the sender's parent or the sender itself, and the
// root's direct children. Only Held orders move, so one released earlier is not listed again.
void Engine::release_chain(SimOrder& sender, std::vector<long>& released) {
  const long root = sender.parent_id != 0 ? sender.parent_id : sender.order_id;
  for (auto& [id, o] : orders_) {
    const bool in_chain = id == root || o.parent_id == root || id == sender.order_id;
    if (in_chain && o.phase == OrderPhase::Held) {
      o.phase = OrderPhase::PreSubmitted;
      released.push_back(id);
    }
  }
}

void Engine::cancel(long order_id, UtcTime now, std::vector<Event>& out) {
  auto it = orders_.find(order_id);
  if (it == orders_.end()) {
    out.push_back(ErrorEvent{
        order_id, 10147,
        "OrderId " + std::to_string(order_id) + " that needs to be cancelled is not found."});
    return;
  }
  SimOrder& o = it->second;
  if (o.done()) {
    out.push_back(ErrorEvent{
        order_id, 10148,
        "OrderId " + std::to_string(order_id) +
            " that needs to be cancelled cannot be cancelled, state: " + o.status() + "."});
    return;
  }
  cancel_order(o, out);
  settle(now, out);
}

// Forces a fill without looking at limit, stop, conditions or held market fills; only the phase
// and the parent count. False means that nothing changed. Settling afterwards lets waiting
// children start.
bool Engine::fill_now(long order_id, UtcTime now, std::vector<Event>& out) {
  auto it = orders_.find(order_id);
  if (it == orders_.end()) return false;
  SimOrder& o = it->second;
  if (o.phase != OrderPhase::PreSubmitted && o.phase != OrderPhase::Working) return false;
  if (o.parent_id != 0) {
    const auto parent = orders_.find(o.parent_id);
    if (parent == orders_.end() || parent->second.phase != OrderPhase::Filled) return false;
  }
  fill(o, price_or_start(o.contract.symbol), now, out);
  settle(now, out);
  return true;
}

bool Engine::move_stop(long order_id, double aux_price, UtcTime now, std::vector<Event>& out) {
  auto it = orders_.find(order_id);
  if (it == orders_.end() || it->second.done() || it->second.order_type != "STP") return false;
  SimOrder& o = it->second;
  o.aux_price = aux_price;
  // The same status as before: reported again, as the gateway tells the new terms.
  reported_.erase(order_id);
  if (o.phase != OrderPhase::Held) report(o, out);
  // The new stop may already be reached: a sell stop moved to 5801 with the price at 5800 fills
  // here.
  settle(now, out);
  return true;
}

void Engine::set_price(const std::string& symbol, double price, UtcTime now,
                       std::vector<Event>& out) {
  // Has to precede the new price, so that a new day starts from the total at the old price and
  // this move counts as its first.
  roll_pnl_day(now);
  prices_[symbol] = price;
  settle(now, out);
}

void Engine::advance(UtcTime now, std::vector<Event>& out) {
  roll_pnl_day(now);
  for (auto& [id, o] : orders_) {
    // Expired orders go before settle() runs, so they cannot fill in the same step.
    if (!o.done() && o.expires && *o.expires <= now) cancel_order(o, out);
  }
  if (config_.settle_at_expiry) settle_expired(now, out);
  settle(now, out);
}

void Engine::settle_expired(UtcTime now, std::vector<Event>& out) {
  for (auto& [book, p] : positions_) {
    const auto at = parse_tws_time(p.contract.expiry + " 09:30:00 America/New_York");
    // An expiry that does not parse leaves the book alone.
    if (!at || now < *at) continue;
    for (auto& [id, o] : orders_) {
      if (!o.done() && o.contract.symbol == p.contract.symbol &&
          o.contract.expiry == p.contract.expiry) {
        cancel_order(o, out);
      }
    }
    // A settled book has quantity 0, so later calls do not settle it or send its event again.
    if (p.quantity == 0) continue;
    const Instrument* inst = instrument(p.contract.symbol);
    const double mult = inst != nullptr ? inst->multiplier : 1.0;
    // Moves the book's unrealized P&L into realized by the same formula as book_unrealized(), so
    // the total does not jump. No commission is charged.
    p.realized +=
        (month_price(p.contract.symbol, p.contract.expiry) - p.average_price) * p.quantity * mult;
    p.quantity = 0;
    p.average_price = 0;
    out.push_back(SettleEvent{book});
  }
}

// Joins the conditions strictly from left to right, without precedence: "A or B and C" means "(A
// or B) and C". No conditions count as met, and a type not handled here counts as unmet.
bool Engine::conditions_met(const SimOrder& o, UtcTime now) const {
  bool result = true;
  for (std::size_t i = 0; i < o.conditions.size(); ++i) {
    const SimCondition& c = o.conditions[i];
    const bool is_more = !c.values.empty() && c.values[0] == "1";
    bool met = false;
    if (c.type == 3 && c.values.size() >= 2) {
      if (auto t = parse_tws_time(c.values[1])) met = is_more ? now >= *t : now <= *t;
    } else if (c.type == 1 && c.values.size() >= 2) {
      try {
        const double level = std::stod(c.values[1]);
        if (auto last = last_price(o.contract.symbol)) {
          const double price = *last + carry(o.contract.expiry);
          met = is_more ? price >= level : price <= level;
        }
      } catch (...) {
        met = false;
      }
    }
    // The first condition replaces the initial true, which would otherwise make a following "or"
    // true whatever the values. Each later one is joined by the conjunction stored with its
    // predecessor.
    if (i == 0) {
      result = met;
    } else if (o.conditions[i - 1].conjunction == "o") {
      result = result || met;
    } else {
      result = result && met;
    }
  }
  return result;
}

// A fill takes the month's current price, not the order's own: a buy limit at 5805 with the price
// at 5800 fills at 5800. Empty means that the order goes on waiting.
std::optional<double> Engine::fill_price(const SimOrder& o) const {
  const double last = month_price(o.contract.symbol, o.contract.expiry);
  const bool buy = o.action == "BUY";
  if (o.order_type == "MKT") return market_fills_held_ ? std::nullopt : std::optional(last);
  if (o.order_type == "STP") {
    if (buy ? last >= o.aux_price : last <= o.aux_price) return last;
    return std::nullopt;
  }
  if (o.order_type == "LMT") {
    if (buy ? last <= o.lmt_price : last >= o.lmt_price) return last;
  }
  return std::nullopt;
}

// Passes repeat because a change can free an order already visited, such as a child whose parent
// fills later in the same pass. The loop ends with the first pass that changes nothing.
void Engine::settle(UtcTime now, std::vector<Event>& out) {
  // Each pass can only move orders forward, so the number of passes is bounded by the orders.
  for (std::size_t pass = 0; pass <= orders_.size() + 1; ++pass) {
    bool changed = false;
    for (auto& [id, o] : orders_) {
      if (o.phase == OrderPhase::PreSubmitted) {
        if (o.parent_id != 0) {
          const SimOrder& parent = orders_.at(o.parent_id);
          if (parent.phase == OrderPhase::Cancelled) {
            cancel_order(o, out);
            changed = true;
            continue;
          }
          // Children wait as PreSubmitted until the parent is completely filled.
          if (parent.phase != OrderPhase::Filled) continue;
        }
        if (!conditions_met(o, now)) continue;
        // For such an order, met conditions cancel it instead of setting it to work.
        if (!o.conditions.empty() && o.conditions_cancel_order) {
          cancel_order(o, out);
          changed = true;
          continue;
        }
        o.phase = OrderPhase::Working;
        report(o, out);
        changed = true;
      }
      // Not an else: an order that has just become Working can fill in the same pass.
      if (o.phase == OrderPhase::Working) {
        if (auto px = fill_price(o)) {
          fill(o, *px, now, out);
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
}

void Engine::fill_part(SimOrder& o, double price, UtcTime now, std::vector<Event>& out,
                       double part) {
  // Before the position changes, so that this fill's P&L falls into the new day.
  roll_pnl_day(now);
  const Instrument* inst = instrument(o.contract.symbol);
  const double mult = inst != nullptr ? inst->multiplier : 1.0;
  const double per_contract = config_.commission_per_contract;
  const double qty = part;
  const double signed_qty = o.action == "BUY" ? qty : -qty;

  std::string key = book_key(o.contract);
  if (!per_month_) {
    // One position per symbol whatever the month: the fill joins the symbol's position (the held
    // one, if any), which takes the order's month when it opens again, so that a download never
    // reports a flat month after the one held.
    for (const auto& [book, held] : positions_) {
      if (held.contract.symbol != o.contract.symbol) continue;
      key = book;
      if (held.quantity != 0) break;
    }
  }
  Position& p = positions_[key];
  // A position held in another month keeps that month's contract; only a flat one takes over the
  // order's.
  if (p.quantity == 0 || key == book_key(o.contract)) p.contract = o.contract;
  double realized = kUnsetDouble;
  const bool opening = p.quantity == 0 || (p.quantity > 0) == (signed_qty > 0);
  if (opening) {
    // The opening commission goes into the average price. With 0.50 per contract and a multiplier
    // of 5, a buy at 5800 costs 5800.10 and a sale brings 5799.90.
    const double unit_cost = price + (signed_qty > 0 ? per_contract : -per_contract) / mult;
    p.average_price =
        (p.average_price * std::fabs(p.quantity) + unit_cost * qty) / (std::fabs(p.quantity) + qty);
    p.quantity += signed_qty;
  } else {
    const double closing = std::min(qty, std::fabs(p.quantity));
    const double direction = p.quantity > 0 ? 1.0 : -1.0;
    // Only the closing commission is taken off here, since the average price holds the opening
    // one. Long 1 at 5800.10 and sold at 5810: 9.90 * 5 - 0.50 = 49.
    realized = (price - p.average_price) * closing * direction * mult - per_contract * closing;
    p.realized += realized;
    p.quantity += signed_qty;
    // The fill turned the position over: long 1 and selling 3 closes 1 and leaves 2 short, which
    // start at this fill's price with their own commission.
    if (qty > closing) {
      p.average_price = price + (signed_qty > 0 ? per_contract : -per_contract) / mult;
    } else if (p.quantity == 0) {
      p.average_price = 0;
    }
  }

  o.filled += qty;
  o.phase = o.filled >= o.quantity ? OrderPhase::Filled : OrderPhase::Working;
  // fill() gives both parts of a split order the same price, so the last price is also the
  // average.
  o.avg_fill_price = price;
  o.last_fill_price = price;
  // The FillEvent tells this status, so a later report() must not repeat it as an OrderEvent.
  reported_[o.order_id] = o.status();

  SimExecution e;
  e.exec_id = new_exec_id();
  e.order_id = o.order_id;
  e.client_id = o.client_id;
  e.perm_id = o.perm_id;
  e.contract = o.contract;
  e.side = o.action == "BUY" ? "BOT" : "SLD";
  e.shares = qty;
  e.price = price;
  e.cum_qty = o.filled;
  e.avg_price = price;
  e.time = now;
  e.account = o.account;
  e.order_ref = o.order_ref;
  e.commission = per_contract * qty;
  e.realized_pnl = realized;
  executions_.push_back(e);
  out.push_back(FillEvent{e, o, key});
}

void Engine::fill(SimOrder& o, double price, UtcTime now, std::vector<Event>& out) {
  // With split fills an order of two or more fills in two executions, as a market order meets the
  // book in parts: all but one contract, then the last.
  const double whole = o.quantity - o.filled;
  // A quantity of 3 fills as 2 and then 1; below 2 there is a single execution.
  if (split_fills_ && whole >= 2) fill_part(o, price, now, out, whole - 1);
  // An index rather than an iterator, because the events added below may reallocate the vector.
  const std::size_t fill_at = out.size();
  fill_part(o, price, now, out, o.quantity - o.filled);
  if (!o.oca_group.empty() && o.oca_type > 0) {
    for (auto& [id, other] : orders_) {
      if (id != o.order_id && other.oca_group == o.oca_group && !other.done()) {
        cancel_order(other, out);
      }
    }
  }
  // The fault: the siblings' Cancelled overtakes the fill that caused it.
  if (oca_cancel_first_) {
    // Moves the last fill behind the cancels it caused: fill, cancel A, cancel B becomes cancel A,
    // cancel B, fill. Without cancels nothing moves, and the first part of a split fill keeps its
    // place.
    std::rotate(out.begin() + static_cast<std::ptrdiff_t>(fill_at),
                out.begin() + static_cast<std::ptrdiff_t>(fill_at) + 1, out.end());
  }
}

// Uses up an ID without an order, so that place() refuses it as a duplicate.
void Engine::spend_order_id(long id) {
  spent_ids_.insert(id);
  next_order_id_ = std::max(next_order_id_, id + 1);
}

// Removes the client's Held orders without events and hands back their IDs. The IDs count as
// spent, so they cannot be placed again.
std::vector<long> Engine::drop_untransmitted(int client_id) {
  std::vector<long> dropped;
  for (auto it = orders_.begin(); it != orders_.end();) {
    if (it->second.client_id == client_id && it->second.phase == OrderPhase::Held) {
      dropped.push_back(it->first);
      spent_ids_.insert(it->first);
      it = orders_.erase(it);
    } else {
      ++it;
    }
  }
  return dropped;
}

void Engine::place_for_other_client(SimOrder order, UtcTime now, std::vector<Event>& out) {
  const long next = next_order_id_;
  place(std::move(order), now, out);
  // place() moves the next ID past the order's own; putting it back leaves the numbering
  // unaffected by the other client.
  next_order_id_ = next;
}

void Engine::hold_market_fills(bool held, UtcTime now, std::vector<Event>& out) {
  market_fills_held_ = held;
  // Market orders that waited as Working fill now, at the current price rather than the one when
  // they were placed.
  if (!held) settle(now, out);
}

void Engine::cancel_order(SimOrder& o, std::vector<Event>& out) {
  if (o.done()) return;
  // Set before the children are visited, so that done() stops the recursion from coming back to
  // this order. The parent's event also precedes those of its children.
  o.phase = OrderPhase::Cancelled;
  reported_[o.order_id] = o.status();
  out.push_back(CancelEvent{o});
  for (auto& [id, child] : orders_) {
    if (child.parent_id == o.order_id && !child.done()) cancel_order(child, out);
  }
}

void Engine::report(SimOrder& o, std::vector<Event>& out) {
  const std::string status = o.status();
  if (status.empty()) return;
  auto it = reported_.find(o.order_id);
  // Sends a status only when it differs from the last one recorded, which lets callers report
  // freely. To have the same status told again, erase its entry in reported_ first.
  if (it != reported_.end() && it->second == status) return;
  reported_[o.order_id] = status;
  out.push_back(OrderEvent{o});
}

}  // namespace quillon::sim
