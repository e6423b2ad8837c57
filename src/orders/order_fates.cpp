// The fate of every order the bridge placed (see order_fates.h).
#include "orders/order_fates.h"

#include <algorithm>
#include <cmath>

#include "host/json.h"
#include "orders/order_error_class.h"
#include "orders/order_status.h"

namespace quillon {
namespace {

// A quantity as the host reads it elsewhere: whole numbers without a decimal point.
std::string quantity_text(double qty) {
  // The finite test comes first so that NaN and infinity don't reach the cast, and the bound keeps
  // the value well inside long long. So -2.0 becomes "-2", while 0.5 goes to the JSON number
  // writer.
  if (std::isfinite(qty) && qty == std::trunc(qty) && std::fabs(qty) < 1e15) {
    return std::to_string(static_cast<long long>(qty));
  }
  std::string text;
  json::append_real(text, qty);
  return text;
}

const char* role_name(OrderRole role) {
  switch (role) {
    case OrderRole::Entry:
      return "entry";
    case OrderRole::Stop:
      return "stop";
    case OrderRole::EndOfDay:
      return "end-of-day exit";
    case OrderRole::Single:
      break;
  }
  return "order";
}

bool is_exit(OrderRole role) {
  return role == OrderRole::Stop || role == OrderRole::EndOfDay;
}

}  // namespace

void OrderFates::placed(const PlacedOrder& order) {
  Fate fate;
  fate.order = order;
  // Registering an ID again replaces its whole fate, so earlier fills, cancel requests and ends
  // are forgotten.
  _orders[order.id] = fate;
  if (order.bracket == 0) return;
  Bracket& b = _brackets[order.bracket];
  // One call fills one slot of the bracket; the others stay 0 until their own orders are
  // registered.
  if (order.role == OrderRole::Entry) b.entry = order.id;
  if (order.role == OrderRole::Stop) b.stop = order.id;
  if (order.role == OrderRole::EndOfDay) b.eod = order.id;
}

void OrderFates::adopted(const std::string& symbol, long entry, long stop, long eod,
                         const std::string& exit_side, std::int64_t qty) {
  // One known ID is enough to skip all three, because placed() would overwrite what has already
  // been recorded for it.
  if (_orders.count(entry) > 0 || _orders.count(stop) > 0 || _orders.count(eod) > 0) return;
  const std::string entry_side = exit_side == "SELL" ? "BUY" : "SELL";
  placed({entry, entry_side, qty, symbol, "MKT", OrderRole::Entry, entry});
  placed({stop, exit_side, qty, symbol, "STP", OrderRole::Stop, entry});
  placed({eod, exit_side, qty, symbol, "MKT", OrderRole::EndOfDay, entry});
  // Its exits work only once the entry has filled: the whole entry is the position they guard.
  Fate& e = _orders[entry];
  // With no fill recorded, end_expected would take the ended entry for a parent that died and pass
  // over the loss of its exits. With SELL exits of 2, the entry becomes a BUY filled 2, and a lost
  // stop is reported against position 2.
  e.ended = true;
  e.filled = static_cast<double>(qty);
}

void OrderFates::cancel_requested(long id) {
  auto it = _orders.find(id);
  if (it == _orders.end()) return;
  it->second.cancel_requested = true;
  // Cancelling an entry leaves its bracket open, so a part that has already filled is still
  // watched.
  if (is_exit(it->second.order.role)) _brackets[it->second.order.bracket].closed = true;
}

std::vector<std::string> OrderFates::on_error(long id, int code, std::string_view text) {
  auto it = _orders.find(id);
  if (it == _orders.end()) return {};
  Fate& fate = it->second;
  const std::string report = "error " + std::to_string(code) + ": " + std::string(text);
  switch (classify_order_error(code)) {
    case OrderErrorClass::NotSent:
      // The text is kept for not_sent(), which the sender reads after placeOrder; no line is given
      // here, since whoever placed the order reports it. An order that has already ended keeps its
      // earlier outcome.
      if (!fate.ended) fate.not_sent = report;
      fate.ended = true;
      return {};
    case OrderErrorClass::Refusal:
      // A refusal is told even after our own cancel request, and at once: it isn't the OCA group's
      // doing, so it isn't held for a barrier.
      return ended_unasked(fate, "refused by IB: " + report, "refused: " + report);
    case OrderErrorClass::Cancellation:
      if (end_expected(fate)) {
        fate.ended = true;
        return {};
      }
      return ended_unasked(fate, "cancelled by IB without a cancel request: " + report,
                           "cancelled: " + report, true);
    case OrderErrorClass::Acknowledgement:
    case OrderErrorClass::Warning:
    case OrderErrorClass::Unlisted:
      break;
  }
  return {};
}

std::vector<std::string> OrderFates::on_status(long id, std::string_view status, double filled) {
  auto it = _orders.find(id);
  if (it == _orders.end()) return {};
  Fate& fate = it->second;
  std::vector<std::string> lines;
  // The quantity is cumulative, so the maximum keeps a late or repeated report from lowering it: 2
  // followed by 1 stays 2. It is stored before the status is judged, because the checks below read
  // it.
  if (std::isfinite(filled)) fate.filled = std::max(fate.filled, filled);
  if (fate.order.bracket != 0 && fate.filled > 0) {
    Bracket& b = _brackets[fate.order.bracket];
    // Covers the stop that was lost before its entry filled: the warning waits for this first
    // fill.
    if (fate.order.role == OrderRole::Entry) watch(b, lines);
    if (is_exit(fate.order.role)) {
      b.closed = true;
      // The sibling's end held for a barrier was the OCA group at work.
      std::erase_if(_held, [&](const Held& h) {
        auto o = _orders.find(h.id);
        return o != _orders.end() && o->second.order.bracket == fate.order.bracket;
      });
    }
  }
  if (status == "Filled") {
    fate.ended = true;
  } else if (order_finished(status)) {
    if (end_expected(fate)) {
      fate.ended = true;
    } else if (status == "Inactive") {
      auto more = ended_unasked(fate, "ended Inactive at IB without a cancel request", "inactive");
      lines.insert(lines.end(), more.begin(), more.end());
    } else {
      const std::string s = "status " + std::string(status);
      auto more = ended_unasked(fate, "cancelled at IB without a cancel request (" + s + ")",
                                "cancelled (" + s + ")", true);
      lines.insert(lines.end(), more.begin(), more.end());
    }
  }
  return lines;
}

std::optional<std::string> OrderFates::not_sent(long id) const {
  auto it = _orders.find(id);
  if (it == _orders.end()) return std::nullopt;
  return it->second.not_sent;
}

std::string OrderFates::describe(long id) const {
  auto it = _orders.find(id);
  if (it == _orders.end()) return "Order " + std::to_string(id);
  const PlacedOrder& o = it->second.order;
  std::string text = "Order " + std::to_string(o.id) + " " + o.side + " " + std::to_string(o.qty) +
                     " " + o.symbol + " " + o.type;
  if (o.bracket != 0) {
    text +=
        std::string(" (") + role_name(o.role) + " of bracket " + std::to_string(o.bracket) + ")";
  }
  return text;
}

bool OrderFates::end_expected(const Fate& fate) const {
  if (fate.cancel_requested) return true;
  if (!is_exit(fate.order.role)) return false;
  auto b = _brackets.find(fate.order.bracket);
  if (b == _brackets.end()) return false;
  // A parent that ended (or is being cancelled by us) before any fill takes its children along.
  if (auto entry = _orders.find(b->second.entry); entry != _orders.end()) {
    const Fate& e = entry->second;
    // An entry that filled 1 of 2 before its cancel still has a position to guard, so the end of
    // its exits isn't excused here.
    if ((e.ended || e.cancel_requested) && e.filled <= 0) return true;
  }
  // The fill of one exit cancels the other: that is what the shared OCA group is for.
  const long sibling = fate.order.role == OrderRole::Stop ? b->second.eod : b->second.stop;
  if (auto s = _orders.find(sibling); s != _orders.end() && s->second.filled > 0) return true;
  return false;
}

bool OrderFates::take_barrier_wanted() {
  const bool wanted = _barrier_wanted;
  _barrier_wanted = false;
  return wanted;
}

std::vector<std::string> OrderFates::on_barrier() {
  std::vector<std::string> lines;
  std::vector<Held> held;
  // Emptied before the lines are built, so each held end is told at most once.
  held.swap(_held);
  for (const Held& h : held) {
    auto it = _orders.find(h.id);
    if (it == _orders.end()) continue;
    // Goes straight to lost(): the order was marked ended when it was held, so ended_unasked would
    // return nothing.
    auto more = lost(it->second, h.what, h.cause);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

bool OrderFates::sibling_live(const Fate& fate) const {
  if (!is_exit(fate.order.role)) return false;
  auto b = _brackets.find(fate.order.bracket);
  if (b == _brackets.end()) return false;
  const long sibling = fate.order.role == OrderRole::Stop ? b->second.eod : b->second.stop;
  auto s = _orders.find(sibling);
  if (s == _orders.end()) return false;
  return !s->second.ended && !s->second.cancel_requested && s->second.filled <= 0;
}

std::vector<std::string> OrderFates::ended_unasked(Fate& fate, const std::string& what,
                                                   const std::string& cause, bool oca_possible) {
  // One end often arrives twice, as error 202 and as a Cancelled status; the first report gives
  // the line or is held, the second gives nothing.
  if (fate.ended) return {};
  fate.ended = true;
  // If stop 1002 is cancelled while exit 1003 still works, its line waits. A fill of 1003 drops it
  // in on_status; otherwise on_barrier tells it.
  if (oca_possible && sibling_live(fate)) {
    _held.push_back({fate.order.id, what, cause});
    _barrier_wanted = true;
    return {};
  }
  return lost(fate, what, cause);
}

std::vector<std::string> OrderFates::lost(const Fate& fate, const std::string& what,
                                          const std::string& cause) {
  std::vector<std::string> lines{describe(fate.order.id) + " " + what};
  if (fate.order.role == OrderRole::Stop) {
    Bracket& b = _brackets[fate.order.bracket];
    // The first cause is kept, as the later warning quotes it.
    if (!b.stop_lost) b.stop_lost = "order " + std::to_string(fate.order.id) + " " + cause;
    watch(b, lines);
  }
  return lines;
}

// A bracket's position whose stop is not working is said once: when the stop is lost while the
// entry has filled, or when the entry fills after the stop was lost.
void OrderFates::watch(Bracket& bracket, std::vector<std::string>& lines) {
  // Returns without setting watch_said while the entry has no fill, so a later call can still give
  // the warning.
  if (bracket.closed || bracket.watch_said || !bracket.stop_lost) return;
  auto entry = _orders.find(bracket.entry);
  if (entry == _orders.end() || entry->second.filled <= 0) return;
  bracket.watch_said = true;
  const PlacedOrder& e = entry->second.order;
  // The sign follows the entry's side: a SELL entry filled 2 reads as position -2.
  const double position = e.side == "SELL" ? -entry->second.filled : entry->second.filled;
  lines.push_back(e.symbol + " position " + quantity_text(position) + " has no working stop (" +
                  *bracket.stop_lost + ")");
}

}  // namespace quillon
