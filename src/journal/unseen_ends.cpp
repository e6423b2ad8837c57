#include "journal/unseen_ends.h"

#include <algorithm>
#include <map>

namespace quillon::journal {
namespace {

std::string role_words(const std::string& role) {
  return role == ROLE_STOP ? "stop" : role == ROLE_EOD_EXIT ? "end-of-day exit" : role;
}

std::string quantity(double qty) {
  return std::to_string(static_cast<std::int64_t>(qty));
}

// "MNQ end-of-day exit (order 3) or stop (order 2) of bracket 1, SELL 2": the end-of-day exit
// first, as the one that fills at every close. An entry gone too comes first:
// "MNQ entry (order 1) of bracket 1, BUY 2, and its end-of-day exit (order 3) or stop (order 2)".
std::string what_ended(const UnendedOrder* entry, std::vector<const UnendedOrder*> exits) {
  std::stable_sort(exits.begin(), exits.end(), [](const UnendedOrder* a, const UnendedOrder* b) {
    return (a->order.role == ROLE_EOD_EXIT) > (b->order.role == ROLE_EOD_EXIT);
  });
  std::string named;
  for (std::size_t i = 0; i < exits.size(); ++i) {
    if (i > 0) named += " or ";
    named += role_words(exits[i]->order.role) + " (order " +
             std::to_string(exits[i]->order.order_id) + ")";
  }
  const auto of_bracket = [](const OrderSentRecord& o) {
    return " of bracket " + std::to_string(o.bracket_id) + ", " + o.side + " " + quantity(o.qty);
  };
  if (entry == nullptr) {
    return exits.front()->order.symbol + " " + named + of_bracket(exits.front()->order);
  }
  std::string text = entry->order.symbol + " entry (order " +
                     std::to_string(entry->order.order_id) + ")" + of_bracket(entry->order);
  return exits.empty() ? text : text + ", and its " + named;
}

}  // namespace

UnseenEndFinding find_unseen_ends(
    const std::vector<UnendedOrder>& unended, const std::set<long>& open_ids,
    const std::function<std::optional<std::int64_t>(const std::string&)>& position_now,
    UtcMicros now) {
  std::map<long, std::vector<const UnendedOrder*>> gone_by_bracket;
  for (const UnendedOrder& x : unended) {
    if (open_ids.count(x.order.order_id) > 0) continue;  // still working
    gone_by_bracket[x.order.bracket_id].push_back(&x);
  }
  UnseenEndFinding finding;
  for (const auto& [bracket, gone] : gone_by_bracket) {
    const UnendedOrder* entry = nullptr;
    std::vector<const UnendedOrder*> exits;
    for (const UnendedOrder* x : gone) {
      if (x->order.role == ROLE_ENTRY) {
        entry = x;
      } else {
        exits.push_back(x);
      }
    }
    // An entry the gateway never reported was never received (a bracket's chain goes out whole
    // or not at one); one it reported and that is gone has filled, unseen, or ended unseen.
    const bool entry_unknown = entry != nullptr && entry->reported;
    const UnendedOrder& any = *gone.front();
    const std::int64_t held = any.bracket_held;
    const bool may_have_moved = held != 0 || entry_unknown;
    const std::optional<std::int64_t> after =
        may_have_moved ? position_now(any.order.symbol) : std::optional<std::int64_t>(held);
    // A position unlike the journal's, or one not known, or an entry and its exit both gone
    // (a round trip leaves the position as it was).
    const bool filled =
        may_have_moved && (!after || *after != held || (entry_unknown && !exits.empty()));
    const std::string what =
        what_ended(entry != nullptr && (entry_unknown || exits.empty()) ? entry : nullptr, exits);
    for (const UnendedOrder* x : gone) {
      UnseenEndRecord row;
      row.account = x->order.account;
      row.client_id = x->order.client_id;
      row.order_id = x->order.order_id;
      row.bracket_id = bracket;
      row.role = x->order.role;
      row.symbol = x->order.symbol;
      row.filled = filled;
      row.last_seen = x->last_seen;
      row.found = now;
      row.what = what;
      finding.rows.push_back(std::move(row));
    }
    if (!filled) continue;
    finding.lines.push_back(
        {status_kind::UNSEEN_END,
         what +
             ", ended while no bridge was connected and the gateway no longer lists its "
             "execution: position " +
             std::to_string(held) + " -> " + (after ? std::to_string(*after) : "not known yet") +
             "; realized_pnl_month is null until the month is over (the fill's realized P&L is "
             "not known)",
         any.order.symbol});
  }
  return finding;
}

std::string month_stays_null_line(const std::vector<UnseenEndRecord>& fills) {
  std::string text =
      "realized_pnl_month stays null until the month is over: the journal holds a fill no "
      "bridge saw (";
  std::set<std::string> told;
  for (const auto& f : fills) {
    if (!told.insert(f.what).second) continue;
    if (told.size() > 1) text += "; ";
    text += f.what;
  }
  return text + ")";
}

}  // namespace quillon::journal
