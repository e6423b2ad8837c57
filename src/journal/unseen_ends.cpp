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
// first, as the one that fills at every close.
std::string what_ended(const std::vector<const UnendedExit*>& gone) {
  std::vector<const UnendedExit*> named = gone;
  std::stable_sort(named.begin(), named.end(), [](const UnendedExit* a, const UnendedExit* b) {
    return (a->order.role == ROLE_EOD_EXIT) > (b->order.role == ROLE_EOD_EXIT);
  });
  const OrderSentRecord& first = named.front()->order;
  std::string text = first.symbol + " ";
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) text += " or ";
    text += role_words(named[i]->order.role) + " (order " +
            std::to_string(named[i]->order.order_id) + ")";
  }
  return text + " of bracket " + std::to_string(first.bracket_id) + ", " + first.side + " " +
         quantity(first.qty);
}

}  // namespace

UnseenEndFinding find_unseen_ends(
    const std::vector<UnendedExit>& unended, const std::set<long>& open_ids,
    const std::function<std::optional<std::int64_t>(const std::string&)>& position_now,
    UtcMicros now) {
  std::map<long, std::vector<const UnendedExit*>> gone_by_bracket;
  for (const UnendedExit& x : unended) {
    if (open_ids.count(x.order.order_id) > 0) continue;  // still working
    gone_by_bracket[x.order.bracket_id].push_back(&x);
  }
  UnseenEndFinding finding;
  for (const auto& [bracket, gone] : gone_by_bracket) {
    const UnendedExit& any = *gone.front();
    const std::int64_t held = any.bracket_held;
    const std::optional<std::int64_t> after =
        held == 0 ? std::optional<std::int64_t>(0) : position_now(any.order.symbol);
    const bool filled = held != 0 && (!after || *after != held);
    const std::string what = what_ended(gone);
    for (const UnendedExit* x : gone) {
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
        what +
        ", ended while no bridge was connected and the gateway no longer lists its execution: "
        "position " +
        std::to_string(held) + " -> " + (after ? std::to_string(*after) : "not known yet") +
        "; realized_pnl_month is null until the month is over (the fill's realized P&L is not "
        "known)");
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
