// The account ledger: net liquidation value, the portfolio and real-time P&L, the month's realized
// P&L from commission reports, and which executions are due a `fill` line. It does no I/O: each
// operation says what changed and the gateway-event receiver writes the lines.
// Two facts about an execution are kept apart: that it was recorded (its realized P&L then
// counts, once) and that its fill line was written. The second is the journal's to keep when
// there is one; the ledger keeps it (claim_fill_line) only for a bridge without a journal.
// Lock: its own mutex `_lock` guards every field; nothing is called while it is held. Written on
// the reader thread; nlv() is read by every thread; executions_since by the start-up (main thread)
// and by each reconnection (watch thread), never at the same time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "host/clock.h"
#include "host/messages.h"
#include "host/recent_ids.h"

namespace quillon {

// The request ID of the month's execution query.
inline constexpr long EXECUTIONS_REQ_ID = 7001;

// IB marks a value it does not have with a huge magnitude (1.7976931348623157E308) or sends
// "NaN" / "Infinity" for it; none of these may reach a figure shown to the host.
inline constexpr double NOT_AVAILABLE = 1e300;
// Positions beyond this are no whole number a position can be (and do not convert to one).
inline constexpr double POSITION_LIMIT = 1e15;

// False for IB's unset marker, infinities and NaN.
bool available(double value);
// A value as a diagnostic names it: "nan", "inf", "unset" for IB's marker, else %g.
std::string shown(double value);

class Ledger {
 public:
  // An account value: the NLV stored when it is NetLiquidation in USD and a number, else nullopt.
  std::optional<double> on_account_value(const std::string& key, const std::string& val,
                                         const std::string& currency);
  // A portfolio update's P&L of `sym`; a value that is not available keeps the symbol's last one.
  void on_portfolio_pnl(const std::string& sym, double unrealized, double realized);
  // The account's real-time P&L; a value that is not available keeps the last one.
  void on_pnl(double unrealized, double realized);
  // An execution, recorded for its commission report, at its own `time` (as the gateway wrote
  // it, or when it came if that cannot be read): its realized P&L counts in the month of that
  // time only, so a March execution whose report comes on 1 April adds nothing to April. True
  // when a `fill` line is due, unless its line was written already (ask the owner of that: the
  // journal, else claim_fill_line): a live execution, or one of a reconnection's month list not
  // recorded before. `now` is when it came: its ID is remembered from then on, for
  // EXEC_ID_WINDOW.
  bool on_execution(long req_id, const std::string& exec_id, UtcMicros time, UtcMicros now);
  // The month counted from now on, given the first instant of the UTC month (month_start) of
  // the clock or of a later execution. The first call only fixes it: the figure stays unset until
  // the month's list ends. A later month starts the figure anew: 0.0 when `known` (everything of
  // the new month will be seen), null otherwise (a journal that cannot be read); true then, so
  // that the caller writes the new figure. An earlier or the same month changes nothing.
  bool begin_month(UtcMicros month_start, bool known);
  // The month begin_month fixed last; the epoch before the first call.
  UtcMicros month_start() const;
  // The end of an execution list. True when it was the month's (the month P&L now has a value).
  bool on_executions_end(long req_id);
  // A commission report. True when it changed the month P&L: a report is counted once per execId.
  // While the month's execution list is under way the figure holds still (it would show a part of
  // the month): reports then count at the list's end.
  bool on_commission(const std::string& exec_id, double realized);
  // The month P&L as the journal sums it, once the month's list has ended: a value replaces the
  // figure, and the commission reports of `counted` (already in it) add nothing more; nullopt
  // makes the figure unknown (null) until a later call knows it: never a wrong number.
  void set_month_from_journal(std::optional<double> sum, const std::set<std::string>& counted);
  // The month can no longer be known (the journal that held it is lost): null until the next
  // month begins. True when the figure was known until now.
  bool forget_month();
  // From now until release_month the month figure shown stays what it is: a connection's list of
  // executions and the journal's sum can be a wrong number until the connection's check of what
  // ended unseen has said whether the month is known. False when it was held already.
  bool hold_month();
  // Ends the hold. True when the figure shown changes with it.
  bool release_month();
  // Without a journal: claims the `fill` line of an execution this process is about to write,
  // true when it has not claimed the line of `exec_id` before. An execution without an ID is
  // always granted its line and never remembered.
  bool claim_fill_line(const std::string& exec_id, UtcMicros now);
  // A reconnection is about to ask for the month's executions again: those not seen before are
  // fills made while away.
  void begin_catch_up();
  // The start of the month query's window: fixed by the first call, so that a reconnection in a
  // new month still asks for everything since the bridge connected.
  std::string executions_since(UtcMicros now);

  double nlv() const;
  // The figures of the `account` line.
  AccountFigures figures() const;

 private:
  mutable std::mutex _lock;
  double _account_nlv = 0.0;
  // (unrealized, realized) per symbol; entries are never removed.
  std::map<std::string, std::pair<double, double>> _portfolio_pnl;
  // Once set, never unset.
  std::optional<double> _rt_unrealized;
  std::optional<double> _rt_realized;
  std::optional<double> _month_realized_pnl;
  // The first instant of the month counted.
  UtcMicros _month_start{};
  // The journal could not tell the month's sum: the figure shows null.
  bool _month_unknown = false;
  // While held, the figure shown is `_month_shown`.
  bool _month_held = false;
  std::optional<double> _month_shown;
  // Execution IDs whose realized P&L is in the journal's sum: the month's, as last read.
  std::set<std::string> _journal_counted_ids;
  // Execution IDs recorded in this process, live or listed, while the gateway may still report
  // them (EXEC_ID_WINDOW from their arrival), each with its own time: only the commission reports
  // of those whose time lies in the month counted count, and a reconnection's list reports only
  // executions not among them. The flag: its commission report was added to the month P&L.
  RecentIds _recorded_exec_ids;
  std::string _executions_since;
  // From a reconnection's begin_catch_up to the end of its month list.
  bool _catching_up = false;
  // Until the end of a month list (the first one's, or a reconnection's): the figure holds still
  // and the reports counted meanwhile wait in `_month_pending`.
  bool _month_list_open = true;
  double _month_pending = 0.0;
  // Without a journal, the execution IDs whose `fill` line this process has claimed.
  RecentIds _fill_line_ids;
};

}  // namespace quillon
