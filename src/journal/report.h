// `quillon report`: one UTC month of the journal per account, per day the orders sent, the fills,
// the refused signals and the realized P&L, and the month's fills each named by its order's place
// in a bracket. read_month_report only reads (over a read-only connection, on the calling thread);
// the formatting functions are pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "journal/sqlite_db.h"

namespace quillon::journal {

struct DayFigures {
  std::string date;  // "2026-12-01", UTC
  std::int64_t orders = 0;
  std::int64_t fills = 0;
  std::int64_t refusals = 0;
  double realized_pnl = 0.0;  // of that day's executions, each once
};

struct ReportFill {
  UtcMicros time{};
  std::string exec_id;
  std::string symbol;
  std::string contract_month;
  std::string side;  // "BUY" or "SELL"
  double qty = 0.0;
  double price = 0.0;
  long order_id = 0;
  std::string role;     // the journaled order's role; empty when the order is not journaled
  long bracket_id = 0;  // its bracket's entry, 0 for none
  std::optional<double> realized_pnl;
};

// A fill no bridge saw that may fall in the month (journal/unseen_ends.h): its price and
// realized P&L are not known, and neither is the month's.
struct ReportGap {
  UtcMicros found{};      // the connection that found it
  UtcMicros last_seen{};  // when a bridge last saw the order working
  std::string what;       // "MNQ stop (order 2) of bracket 1, SELL 2"
};

struct AccountMonth {
  std::string account;
  std::vector<DayFigures> days;   // days with any activity, in order
  std::vector<ReportFill> fills;  // in time order
  std::vector<ReportGap> gaps;    // by the time found; non-empty: the month's P&L is not known
};

struct MonthReport {
  std::string month;                   // "2026-12"
  std::vector<AccountMonth> accounts;  // by account name
};

// "2026-12" for the month; nullopt unless exactly YYYY-MM with a month 01..12.
std::optional<std::chrono::year_month> parse_report_month(const std::string& text);
std::string month_text(std::chrono::year_month month);

MonthReport read_month_report(Db& db, std::chrono::year_month month);

// A table per account, its fills and its gaps, for people; the month's P&L reads "not known" when
// there are gaps.
std::string format_report_text(const MonthReport& report);
// One row per account and day and a total row per account, with a header line; the total row's
// realized P&L is empty when the month has gaps.
// Then, after a blank line, the month's fills under a header of their own (when there are any).
std::string format_report_csv(const MonthReport& report);
// One JSON object per line: per account and day ("type": "day") its orders, its fills (each with
// its order's role), refusals and realized P&L; then the account's month ("type": "month"), whose
// realized P&L is null when it has gaps, listed in "gaps".
std::string format_report_json(const MonthReport& report);

}  // namespace quillon::journal
