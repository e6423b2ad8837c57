// The check of each connection for bracket exits that ended while no bridge saw them
// (journal/unseen_ends.h): the journal's last knowledge against the connection's open-order list
// and positions. Runs on the connecting thread (main at start-up, watch after a reconnection)
// after exit adoption and the end of the month's execution list, before signals are taken.
#include <chrono>
#include <string>

#include "host/messages.h"
#include "journal/unseen_ends.h"
#include "orders/trader.h"

namespace quillon {
namespace {

// The first instants of the UTC month holding `now` and of the next one.
std::pair<UtcMicros, UtcMicros> month_of(UtcMicros now) {
  using namespace std::chrono;
  const year_month_day date{floor<days>(now)};
  const year_month first = date.year() / date.month();
  return {UtcMicros{sys_days{first / day{1}}}, UtcMicros{sys_days{(first + months{1}) / day{1}}}};
}

}  // namespace

void Trader::check_unseen_ends(UtcMicros connected_at, bool executions_whole) {
  if (!_journal) return;
  const std::string account = _session.account_id();
  if (!executions_whole || !_listed_whole) {
    // An execution or an open order not heard yet would pass for an order that ended unseen.
    _log(
        "Orders that ended while no bridge was connected are not looked for on this connection: "
        "its open orders or executions did not come whole");
    return;
  }
  const UtcMicros now = _clock.utc_now();
  journal::UnseenEndFinding finding;
  std::vector<journal::UnseenEndRecord> month_fills;
  try {
    const auto unended = _journal->unended_orders(account, _settings.IB_CLIENT_ID, connected_at);
    finding = journal::find_unseen_ends(
        unended, _listed_open_ids,
        [this](const std::string& sym) -> std::optional<std::int64_t> {
          if (!_positions.positions_known()) return std::nullopt;
          return _positions.snapshot(sym).reported;
        },
        now);
    for (auto& row : finding.rows) _journal->record_unseen_end(row);
    if (finding.lines.empty() && !_unseen_fill_told) {
      const auto [from, to] = month_of(now);
      month_fills = _journal->unseen_fills(account, from, to);
    }
  } catch (const journal::JournalUnavailable& e) {
    _log(std::string("Orders that ended while no bridge was connected cannot be looked for: ") +
         e.what());
    return;
  }
  for (const StatusLine& line : finding.lines) {
    _log(line.message);
    _emit(status_message(line));
  }
  if (!finding.lines.empty()) {
    _ledger.set_month_from_journal(std::nullopt, {});
    _unseen_fill_told = true;
  } else if (!month_fills.empty()) {
    const std::string line = journal::month_stays_null_line(month_fills);
    _log(line);
    _emit(status_message(status_kind::MONTH_UNKNOWN, line));
    _unseen_fill_told = true;
  }
}

}  // namespace quillon
