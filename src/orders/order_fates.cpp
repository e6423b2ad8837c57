// The fates view of the order records (see order_fates.h).
#include "orders/order_fates.h"

#include <algorithm>

namespace quillon {
namespace {

const OrderRecord* find(const OrderRecords& records, long id) {
  const auto it = records.find(id);
  return it == records.end() ? nullptr : &it->second;
}

}  // namespace

void OrderFates::placed(const OrderSpec& order) {
  if (order.bracket == 0) return;
  Bracket& b = _brackets[order.bracket];
  if (order.role == BracketRole::Entry) b.entry = order.id;
  if (order.role == BracketRole::Stop) b.stop = order.id;
  if (order.role == BracketRole::EndOfDay) b.eod = order.id;
  // A protected change's exits come without an entry: the change order stands in its place.
  if (is_exit(order.role) && b.entry == 0) b.entry = order.bracket;
}

void OrderFates::cancel_requested(const OrderRecord& record) {
  if (is_exit(record.order.role)) _brackets[record.order.bracket].closed = true;
}

void OrderFates::on_error(const OrderRecord& record, bool cancelled, const std::string& report,
                          bool was_closed, const OrderRecords& records,
                          std::vector<StatusLine>& lines) {
  if (!cancelled) {
    ended_unasked(record, was_closed, status_kind::ORDER_REFUSED, "refused by IB: " + report,
                  "refused: " + report, false, records, lines);
  } else if (!end_expected(record, records)) {
    ended_unasked(record, was_closed, status_kind::ORDER_CANCELLED,
                  "cancelled by IB without a cancel request: " + report, "cancelled: " + report,
                  true, records, lines);
  }
}

void OrderFates::on_execution(const OrderRecord& record, const OrderRecords& records,
                              std::vector<StatusLine>& lines) {
  const OrderSpec& o = record.order;
  if (o.bracket == 0 || o.role != BracketRole::Entry || traded(record) <= 0) return;
  watch(_brackets[o.bracket], records, lines);
}

void OrderFates::on_status(const OrderRecord& record, OrderStatus reported, std::string_view text,
                           bool was_closed, const OrderRecords& records,
                           std::vector<StatusLine>& lines) {
  const OrderSpec& o = record.order;
  if (o.bracket != 0 && record.filled > 0) {
    Bracket& b = _brackets[o.bracket];
    if (o.role == BracketRole::Entry) watch(b, records, lines);
    if (is_exit(o.role)) {
      b.closed = true;
      // The sibling's end held for a barrier was the OCA group at work.
      std::erase_if(_held, [&](const Held& h) {
        const OrderRecord* held = find(records, h.id);
        return held != nullptr && held->order.bracket == o.bracket;
      });
    }
  }
  if (reported != OrderStatus::Cancelled && reported != OrderStatus::Inactive) return;
  if (end_expected(record, records)) return;
  if (reported == OrderStatus::Inactive) {
    ended_unasked(record, was_closed, status_kind::ORDER_INACTIVE,
                  "ended Inactive at IB without a cancel request", "inactive", false, records,
                  lines);
  } else {
    const std::string s = "status " + std::string(text);
    ended_unasked(record, was_closed, status_kind::ORDER_CANCELLED,
                  "cancelled at IB without a cancel request (" + s + ")", "cancelled (" + s + ")",
                  true, records, lines);
  }
}

long OrderFates::sibling(const OrderRecord& record) const {
  const auto b = _brackets.find(record.order.bracket);
  if (b == _brackets.end()) return 0;
  return record.order.role == BracketRole::Stop ? b->second.eod : b->second.stop;
}

std::optional<std::string> OrderFates::expected_end(const OrderRecord& record,
                                                    const OrderRecords& records) const {
  if (record.cancel_requested) return "as asked";
  if (!is_exit(record.order.role)) return std::nullopt;
  const auto b = _brackets.find(record.order.bracket);
  if (b == _brackets.end()) return std::nullopt;
  // A parent that ended (or is being cancelled by us) before any fill takes its children along.
  if (const OrderRecord* e = find(records, b->second.entry)) {
    if ((closed(e->status) || e->cancel_requested) && traded(*e) <= 0) {
      return "with its parent order " + std::to_string(e->order.id) + ", which executed nothing";
    }
  }
  // The fill of one exit cancels the other: that is what the shared OCA group is for.
  if (const OrderRecord* s = find(records, sibling(record)); s != nullptr && traded(*s) > 0) {
    return "by its OCA group: order " + std::to_string(s->order.id) + " filled";
  }
  return std::nullopt;
}

bool OrderFates::take_barrier_wanted() {
  const bool wanted = _barrier_wanted;
  _barrier_wanted = false;
  return wanted;
}

std::vector<StatusLine> OrderFates::on_barrier(const OrderRecords& records) {
  std::vector<StatusLine> lines;
  std::vector<Held> held;
  held.swap(_held);
  for (const Held& h : held) {
    if (const OrderRecord* record = find(records, h.id))
      lost(*record, h.kind, h.what, h.cause, records, lines);
  }
  return lines;
}

bool OrderFates::sibling_live(const OrderRecord& record, const OrderRecords& records) const {
  if (!is_exit(record.order.role)) return false;
  const OrderRecord* s = find(records, sibling(record));
  if (s == nullptr) return false;
  return !closed(s->status) && !s->cancel_requested && traded(*s) <= 0;
}

void OrderFates::ended_unasked(const OrderRecord& record, bool was_closed, const StatusKind& kind,
                               const std::string& what, const std::string& cause, bool oca_possible,
                               const OrderRecords& records, std::vector<StatusLine>& lines) {
  if (was_closed) return;
  if (oca_possible && sibling_live(record, records)) {
    _held.push_back({record.order.id, kind, what, cause});
    _barrier_wanted = true;
    return;
  }
  lost(record, kind, what, cause, records, lines);
}

void OrderFates::lost(const OrderRecord& record, const StatusKind& kind, const std::string& what,
                      const std::string& cause, const OrderRecords& records,
                      std::vector<StatusLine>& lines) {
  lines.push_back({kind, describe(record) + " " + what, record.order.symbol, record.order.id});
  if (record.order.role == BracketRole::Stop) {
    Bracket& b = _brackets[record.order.bracket];
    if (!b.stop_lost) b.stop_lost = "order " + std::to_string(record.order.id) + " " + cause;
    watch(b, records, lines);
  }
}

// A bracket's position whose stop is not working is said once: when the stop is lost while the
// entry has filled, or when the entry fills after the stop was lost. The position is what the
// entry traded: its filled count as its orderStatus reports it, or its executions when more.
void OrderFates::watch(Bracket& bracket, const OrderRecords& records,
                       std::vector<StatusLine>& lines) {
  if (bracket.closed || bracket.watch_said || !bracket.stop_lost) return;
  const OrderRecord* entry = find(records, bracket.entry);
  if (entry == nullptr || traded(*entry) <= 0) return;
  bracket.watch_said = true;
  const OrderSpec& e = entry->order;
  double position = e.side == Side::Sell ? -traded(*entry) : traded(*entry);
  // A protected change's exits are sized to the whole position it left, on its other side.
  if (e.role != BracketRole::Entry) {
    if (const OrderRecord* stop = find(records, bracket.stop)) {
      const auto qty = static_cast<double>(stop->order.quantity);
      position = stop->order.side == Side::Buy ? -qty : qty;
    }
  }
  lines.push_back({status_kind::NO_WORKING_STOP,
                   e.symbol + " position " + quantity_text(position) + " has no working stop (" +
                       *bracket.stop_lost + ")",
                   e.symbol, bracket.stop});
}

}  // namespace quillon
