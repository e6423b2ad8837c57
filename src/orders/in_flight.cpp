// The in-flight view of the order records (see in_flight.h).
#include "orders/in_flight.h"

#include <set>

namespace quillon {
namespace {

double sign(const OrderRecord& record) {
  return record.order.side == Side::Buy ? 1.0 : -1.0;
}

}  // namespace

void InFlight::on_sent(OrderRecord& record, std::int64_t reported, std::int64_t target) {
  auto [it, created] = _symbols.try_emplace(record.order.symbol);
  Symbol& s = it->second;
  if (created) s.reported = reported;
  s.target = target;
  s.orders.push_back(record.order.id);
  record.followed = true;
}

void InFlight::on_exit_sent(OrderRecord& record) {
  const auto it = _symbols.find(record.order.symbol);
  if (it == _symbols.end()) return;
  it->second.orders.push_back(record.order.id);
  record.followed = true;
}

std::optional<std::int64_t> InFlight::target(const std::string& sym) const {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return std::nullopt;
  return it->second.target;
}

void InFlight::on_ended(const OrderRecord& record, OrderRecords& records) {
  const OrderSpec& o = record.order;
  if (!is_exit(o.role) || !o.transmits || traded(record) > 0.0) return;
  // A protected change's exits are sent by themselves, after their change order filled: no held
  // entry waits for them.
  if (const auto change = records.find(o.bracket);
      change != records.end() && change->second.order.role == BracketRole::Single) {
    return;
  }
  // Only its own chain's entry, sent before it: orders sent since (the market orders of later
  // changes) are transmitted by themselves.
  for (auto& [id, other] : records) {
    if (id >= o.id) break;
    if (other.followed && other.order.symbol == o.symbol && !is_exit(other.order.role) &&
        traded(other) <= 0.0) {
      apply(other, OrderEvent::of(OrderEvent::Kind::NeverTransmitted));
    }
  }
}

void InFlight::take_executions(Symbol& s, const OrderRecords& records) {
  double moved = 0.0;
  for (long id : s.orders) {
    const OrderRecord& o = records.at(id);
    moved += sign(o) * traded(o);
  }
  const double at = static_cast<double>(s.reported) + moved;
  const double last = s.path.empty() ? static_cast<double>(s.reported) : s.path.back();
  if (at == last) return;
  s.path.push_back(at);
  // An update seen before this execution shows it only if it is this point; one showing another
  // number came before some other execution, or predates them: it can no longer be told which.
  if (s.early && *s.early == at) s.shown = s.path.size();
  s.early.reset();
}

void InFlight::on_portfolio(const std::string& sym, std::int64_t position, OrderRecords& records) {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return;
  Symbol& s = it->second;
  take_executions(s, records);
  const double shows = static_cast<double>(position);
  s.early = shows;
  for (std::size_t i = s.shown; i < s.path.size(); ++i) {
    if (s.path[i] == shows) {
      s.shown = i + 1;
      s.early.reset();
      break;
    }
  }
  settle(sym, records);
}

void InFlight::begin_check(OrderRecords& records) {
  for (auto& [id, record] : records) {
    record.in_check = record.followed;
    if (record.followed) record.listed = false;
  }
}

std::vector<long> InFlight::end_check(OrderRecords& records) {
  std::vector<long> lost;
  std::set<std::string> cut;  // symbols with a lost order
  for (auto& [id, record] : records) {
    // An order sent after the check's list was asked for is not in it, nor need it be.
    if (!record.in_check) continue;
    if (!record.followed || ended(record.status) || record.listed) continue;
    apply(record, OrderEvent::of(OrderEvent::Kind::NotListed));
    if (record.status != OrderStatus::Lost) continue;
    lost.push_back(id);
    cut.insert(record.order.symbol);
  }
  // The held entries of those chains: listed, nothing executed, never to be transmitted.
  for (auto& [id, record] : records) {
    if (record.in_check && record.followed && cut.count(record.order.symbol) > 0 &&
        !is_exit(record.order.role) && traded(record) <= 0.0) {
      apply(record, OrderEvent::of(OrderEvent::Kind::NeverTransmitted));
    }
  }
  for (auto& [id, record] : records) record.in_check = false;
  std::vector<std::string> symbols;
  for (const auto& [sym, s] : _symbols) symbols.push_back(sym);
  for (const auto& sym : symbols) settle(sym, records);
  return lost;
}

void InFlight::settle(const std::string& sym, OrderRecords& records) {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return;
  Symbol& s = it->second;
  take_executions(s, records);
  for (long id : s.orders) {
    const OrderRecord& o = records.at(id);
    if (!is_exit(o.order.role) && !ended(o.status)) return;
  }
  // Something executed (a point on the path) and no update has shown its last point yet.
  if (s.shown < s.path.size()) return;
  for (long id : s.orders) records.at(id).followed = false;
  _symbols.erase(it);
}

}  // namespace quillon
