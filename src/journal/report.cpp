/*
 * Builds the report of one UTC calendar month from the journal and renders it as plain text, CSV
 * or JSON lines. read_month_report does the database work inside one read transaction, sorting
 * rows into figures per account and day, a list of fills per account and the gaps that touch the
 * month. The three formatters see nothing but the resulting MonthReport, so they can run after the
 * connection is gone. They share one rule: an account with a gap gets no realized P&L for the
 * month, while its day rows still show the sum of the fills that were recorded.
 */
#include "journal/report.h"

#include "host/json.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "host/messages.h"
#include "journal/journal_records.h"

namespace quillon::journal {
namespace {

using namespace std::chrono;

constexpr std::int64_t MICROS_PER_DAY = 86'400'000'000;

// Gives a midnight in the unit of the journal's *_us columns, so the queries compare plain
// integers and can use the time indexes.
std::int64_t micros_of(sys_days d) {
  return duration_cast<microseconds>(d.time_since_epoch()).count();
}

// The zero padding matters beyond looks: these texts are the keys of the day map in
// read_month_report, and at a fixed width their alphabetical order is the order of the dates.
std::string date_text(sys_days d) {
  const year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// Integer division in C++ rounds towards zero, which would put times before 1970 on the wrong day,
// so negative values are floored by hand: -1 gives 0 / MICROS_PER_DAY - 1 = -1, which is
// 1969-12-31, and exactly minus one day gives the same date.
std::string day_of(std::int64_t us) {
  return date_text(sys_days{days{us >= 0 ? us / MICROS_PER_DAY : (us + 1) / MICROS_PER_DAY - 1}});
}

// Drops the fraction of a second, as in "2026-06-30 14:05:09". The layout is relied on elsewhere:
// the date fills the first ten characters, which format_report_json compares, and the space sits
// at index 10, which iso_time replaces.
std::string time_text(UtcMicros t) {
  const auto day = floor<days>(t);
  const hh_mm_ss<seconds> hms{floor<seconds>(t - day)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return date_text(day) + " " + buf;
}

// Two decimals, "-0.00" shown as "0.00".
std::string money(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // A small negative sum such as -0.004 rounds to "-0.00", which would read as a loss.
  return s == "-0.00" ? "0.00" : s;
}

// The shortest text that reads back as the same number: prices and quantities as the gateway
// gave them.
std::string number(double v) {
  // Fixed notation never switches to an exponent, so the buffer must hold the longest double
  // written out: over 300 digits for the largest, and more than 320 places for the smallest.
  // 5000.0 comes out as "5000" and 0.25 as "0.25".
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string pad_left(const std::string& s, std::size_t width) {
  // The size test comes first because the subtraction is unsigned and would wrap. A text wider
  // than its column is kept whole: the row loses its alignment, not its digits.
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string pad_right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    // A quote inside a quoted field is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Yields, for example, "order 2 (stop of bracket 1)". The last case takes a fill whose role is
// empty because read_month_report matched it to no journaled order.
std::string order_words(const ReportFill& f) {
  std::string words = "order " + std::to_string(f.order_id);
  const std::string bracket = " of bracket " + std::to_string(f.bracket_id);
  if (f.role == ROLE_ENTRY) return words + " (entry" + bracket + ")";
  if (f.role == ROLE_STOP) return words + " (stop" + bracket + ")";
  if (f.role == ROLE_EOD_EXIT) return words + " (end-of-day exit" + bracket + ")";
  if (f.role == ROLE_CHANGE) return words + " (position change)";
  return words + " (not sent by this journal's bridge)";
}

// Fills without a known P&L count as zero in this sum. Whether the sum may be shown is left to the
// callers, which look at the account's gaps.
DayFigures totals_of(const AccountMonth& a) {
  DayFigures t;
  t.date = "total";
  for (const auto& d : a.days) {
    t.orders += d.orders;
    t.fills += d.fills;
    t.refusals += d.refusals;
    t.realized_pnl += d.realized_pnl;
  }
  return t;
}

// The fills no bridge saw that may fall in [from, to), one per bracket, by account. A journal of
// an older schema has none.
std::map<std::string, std::vector<ReportGap>> read_gaps(Db& db, std::int64_t from,
                                                        std::int64_t to) {
  std::map<std::string, std::vector<ReportGap>> gaps;
  // A file opened for reading only is not migrated, so the table may not exist, and preparing the
  // query below would then fail.
  if (db.query_int("SELECT count(*) FROM sqlite_master WHERE name = 'unseen_ends'") == 0) {
    return gaps;
  }
  Statement s(db,
              "SELECT account, min(found_us), min(last_seen_us), what FROM unseen_ends "
              "WHERE filled = 1 AND last_seen_us < ?2 AND found_us >= ?1 "
              "GROUP BY account, what ORDER BY account, min(found_us), what");
  // The two bounds test for overlap, since the fill may have happened at any moment between
  // last_seen and found. An order last seen on 30 May and found ended on 2 June is therefore a gap
  // of both May and June. Rows with the same text are merged, keeping the earliest of each time.
  s.bind(1, from).bind(2, to);
  while (s.step()) {
    ReportGap g;
    g.found = UtcMicros{microseconds{s.column_int(1)}};
    g.last_seen = UtcMicros{microseconds{s.column_int(2)}};
    g.what = s.column_text(3);
    gaps[s.column_text(0)].push_back(std::move(g));
  }
  return gaps;
}

}  // namespace

// Accepts exactly "YYYY-MM". The digits are checked before std::stoi runs, which would otherwise
// accept a sign or leading blanks and throw on letters. "2026-6" fails on length, "2026-13" on the
// month range.
std::optional<year_month> parse_report_month(const std::string& text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const int y = std::stoi(text.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  if (m < 1 || m > 12) return std::nullopt;
  return year{y} / month{m};
}

std::string month_text(year_month ym) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(ym.year()),
                static_cast<unsigned>(ym.month()));
  return buf;
}

MonthReport read_month_report(Db& db, year_month ym) {
  MonthReport report;
  report.month = month_text(ym);
  const std::int64_t from = micros_of(sys_days{ym / 1});
  // The range is half open: `to` is the first midnight of the next month, so an event at that
  // instant belongs to that month alone. Adding a month to December carries into January of the
  // next year.
  const std::int64_t to = micros_of(sys_days{(ym + months{1}) / 1});
  std::map<std::string, std::map<std::string, DayFigures>> by_account;
  // Creates the account and the day on first use, so the three queries can fill them in any order,
  // and a day without orders, refusals or fills gets no row.
  const auto day = [&](const std::string& account, std::int64_t us) -> DayFigures& {
    DayFigures& d = by_account[account][day_of(us)];
    d.date = day_of(us);
    return d;
  };

  Transaction snapshot(db, false);  // one consistent picture while a bridge writes
  {
    Statement s(db,
                "SELECT account, sent_us FROM orders_sent WHERE sent_us >= ?1 AND sent_us < ?2");
    s.bind(1, from).bind(2, to);
    while (s.step()) ++day(s.column_text(0), s.column_int(1)).orders;
  }
  {
    Statement s(db, "SELECT account, time_us FROM refusals WHERE time_us >= ?1 AND time_us < ?2");
    s.bind(1, from).bind(2, to);
    while (s.step()) ++day(s.column_text(0), s.column_int(1)).refusals;
  }
  {
    // The order that an execution belongs to: by client and order ID, or by the permanent ID the
    // gateway keeps across restarts when the order ID it reports is another. In time order; the
    // fills are split by account below.
    Statement s(
        db,
        "SELECT e.account, e.time_us, e.exec_id, e.symbol, e.contract_month, e.side, e.qty, "
        "e.price, e.order_id, c.realized_pnl, "
        "coalesce(o.role, p.role, ''), coalesce(o.bracket_id, p.bracket_id, 0) "
        "FROM executions e "
        "LEFT JOIN commissions c ON c.account = e.account AND c.exec_id = e.exec_id "
        "LEFT JOIN orders_sent o ON o.account = e.account AND o.client_id = e.client_id "
        "AND o.order_id = e.order_id "
        "LEFT JOIN orders_sent p ON o.order_id IS NULL AND e.perm_id != 0 "
        "AND +p.account = e.account AND p.perm_id = e.perm_id "
        "WHERE e.time_us >= ?1 AND e.time_us < ?2 ORDER BY e.time_us, e.exec_id");
    s.bind(1, from).bind(2, to);
    // Each account's list keeps the query's order, by time and then by execution ID, so fills of
    // the same microsecond come out the same way on each run.
    std::map<std::string, std::vector<ReportFill>> fills;
    while (s.step()) {
      const std::string account = s.column_text(0);
      ReportFill f;
      f.time = UtcMicros{microseconds{s.column_int(1)}};
      f.exec_id = s.column_text(2);
      f.symbol = s.column_text(3);
      f.contract_month = s.column_text(4);
      f.side = fill_side(s.column_text(5));
      f.qty = s.column_double(6);
      f.price = s.column_double(7);
      f.order_id = static_cast<long>(s.column_int(8));
      f.realized_pnl = s.column_optional_double(9);
      // Empty, with bracket 0, when neither join found an order. The outer joins keep such an
      // execution in the report, as they do one whose commission report is absent.
      f.role = s.column_text(10);
      f.bracket_id = static_cast<long>(s.column_int(11));
      DayFigures& d = day(account, s.column_int(1));
      ++d.fills;
      // An unknown P&L adds nothing to the day, but the fill itself keeps nullopt so that the
      // formatters can tell unknown from zero.
      d.realized_pnl += f.realized_pnl.value_or(0.0);
      fills[account].push_back(std::move(f));
    }
    // Read while the snapshot is still open, so the gaps match the rows counted above.
    const std::map<std::string, std::vector<ReportGap>> gaps = read_gaps(db, from, to);
    // The bare index inserts an account that has a gap but no other activity this month. Without
    // it the loop below would pass the account by and its gap would go unreported.
    for (const auto& [account, found] : gaps) by_account[account];
    for (auto& [account, days_of_account] : by_account) {
      AccountMonth a;
      a.account = account;
      for (auto& [date, figures] : days_of_account) a.days.push_back(figures);
      // Each account in `fills` also has an entry in by_account, because day() ran for each of its
      // fills, so none is left behind. An account without fills gets an empty list here.
      a.fills = std::move(fills[account]);
      if (const auto g = gaps.find(account); g != gaps.end()) a.gaps = g->second;
      report.accounts.push_back(std::move(a));
    }
  }
  return report;
}

std::string format_report_text(const MonthReport& report) {
  // Only the text form says so in words: with no accounts the CSV is its first header alone and
  // the JSON is empty.
  if (report.accounts.empty()) return "Journal report " + report.month + ": no activity\n";
  std::string out;
  for (const auto& a : report.accounts) {
    if (!out.empty()) out += "\n";
    out += "Journal report " + report.month + " (UTC days), account " + a.account + "\n\n";
    out += "Date        Orders  Fills  Refusals  Realized P&L\n";
    // The widths 10, 8, 7, 10 and 14 add up to the header line above and must change together with
    // it.
    const auto row = [&](const DayFigures& d, bool known) {
      out += pad_right(d.date, 10) + pad_left(std::to_string(d.orders), 8) +
             pad_left(std::to_string(d.fills), 7) + pad_left(std::to_string(d.refusals), 10) +
             pad_left(known ? money(d.realized_pnl) : std::string("not known"), 14) + "\n";
    };
    for (const auto& d : a.days) row(d, true);
    DayFigures total = totals_of(a);
    total.date = "Month";
    // With a gap the sum would leave out a fill, so "not known" stands in its place. The counts
    // are still shown.
    row(total, a.gaps.empty());
    if (!a.gaps.empty()) {
      out +=
          "\nGaps (fills no bridge saw and the gateway no longer listed: their price and P&L, "
          "and so the month's, are not known)\n";
      for (const auto& g : a.gaps) {
        out += "found " + time_text(g.found) + "  " + g.what + "  (last seen working " +
               time_text(g.last_seen) + ")\n";
      }
    }
    if (a.fills.empty()) continue;
    out += "\nFills\n";
    for (const auto& f : a.fills) {
      out += time_text(f.time) + "  " + f.symbol + " " + f.contract_month + "  " +
             pad_right(f.side, 4) + " " + number(f.qty) + " @ " + number(f.price) + "  " +
             order_words(f) + "  P&L " +
             (f.realized_pnl ? money(*f.realized_pnl) : std::string("-")) + "  exec " + f.exec_id +
             "\n";
    }
  }
  return out;
}

std::string format_report_csv(const MonthReport& report) {
  std::string out = "account,date,orders,fills,refusals,realized_pnl\r\n";
  for (const auto& a : report.accounts) {
    // An unknown P&L leaves the field empty, since 0.00 would read as a month that broke even.
    const auto row = [&](const DayFigures& d, bool known) {
      out += csv_field(a.account) + "," + d.date + "," + std::to_string(d.orders) + "," +
             std::to_string(d.fills) + "," + std::to_string(d.refusals) + "," +
             (known ? money(d.realized_pnl) : std::string()) + "\r\n";
    };
    for (const auto& d : a.days) row(d, true);
    // This row carries "total" in the date column, so a reader that adds up the column must skip
    // it.
    row(totals_of(a), a.gaps.empty());
  }
  // The fills as a second table after a blank line, with a header of its own: the day rows keep
  // their columns and their place at the top, where a spreadsheet reads them as before, and a
  // fill's columns (a dozen) need not pad the day rows.
  bool any = false;
  for (const auto& a : report.accounts) any = any || !a.fills.empty();
  if (!any) return out;
  out +=
      "\r\naccount,time,exec_id,contract,contract_month,side,qty,price,order_id,role,bracket,"
      "realized_pnl\r\n";
  for (const auto& a : report.accounts) {
    for (const auto& f : a.fills) {
      out += csv_field(a.account) + "," + time_text(f.time) + "," + csv_field(f.exec_id) + "," +
             csv_field(f.symbol) + "," + csv_field(f.contract_month) + "," + f.side + "," +
             number(f.qty) + "," + number(f.price) + "," + std::to_string(f.order_id) + "," +
             f.role + "," + (f.bracket_id != 0 ? std::to_string(f.bracket_id) : std::string()) +
             "," + (f.realized_pnl ? money(*f.realized_pnl) : std::string()) + "\r\n";
    }
  }
  return out;
}

namespace {

json::Value null_or(const std::string& text) {
  return text.empty() ? json::Value(nullptr) : json::Value(text);
}

// UTC ISO 8601 to the second, as the host lines write times.
std::string iso_time(UtcMicros t) {
  // Turns "2026-06-30 14:05:09" into "2026-06-30T14:05:09+00:00". The fixed offset holds because
  // time_text writes UTC.
  std::string text = time_text(t);
  text[10] = 'T';
  return text + "+00:00";
}

// Numbers go out unrounded, unlike the two decimals for P&L in text and CSV. An absent month,
// role, bracket or P&L becomes null, so each key is present in each fill.
json::Value fill_object(const ReportFill& f) {
  return json::Object{{"time", iso_time(f.time)},
                      {"exec_id", f.exec_id},
                      {"contract", f.symbol},
                      {"contract_month", null_or(f.contract_month)},
                      {"side", f.side},
                      {"qty", f.qty},
                      {"price", f.price},
                      {"order_id", f.order_id},
                      {"role", null_or(f.role)},
                      {"bracket", f.bracket_id != 0 ? json::Value(f.bracket_id) : nullptr},
                      {"realized_pnl", f.realized_pnl ? json::Value(*f.realized_pnl) : nullptr}};
}

}  // namespace

std::string format_report_json(const MonthReport& report) {
  std::string out;
  for (const auto& a : report.accounts) {
    for (const auto& d : a.days) {
      json::Array fills;
      for (const auto& f : a.fills) {
        // time_text and day_of both round down to the UTC day, so a fill lands under the same date
        // that counted it, and under one day only.
        if (time_text(f.time).compare(0, 10, d.date) == 0) fills.push_back(fill_object(f));
      }
      out += json::write(json::Object{{"type", "day"},
                                      {"account", a.account},
                                      {"date", d.date},
                                      {"orders", static_cast<long long>(d.orders)},
                                      {"fills", std::move(fills)},
                                      {"refusals", static_cast<long long>(d.refusals)},
                                      {"realized_pnl", d.realized_pnl}}) +
             "\n";
    }
    const DayFigures total = totals_of(a);
    json::Array gaps;
    for (const auto& g : a.gaps) {
      gaps.push_back(json::Object{
          {"found", iso_time(g.found)}, {"last_seen", iso_time(g.last_seen)}, {"what", g.what}});
    }
    // One line per account, after its day lines. Here "fills" is a count, whereas in a day line it
    // is the list itself. A non-empty "gaps" goes with a null "realized_pnl".
    out += json::write(json::Object{
               {"type", "month"},
               {"account", a.account},
               {"month", report.month},
               {"orders", static_cast<long long>(total.orders)},
               {"fills", static_cast<long long>(total.fills)},
               {"refusals", static_cast<long long>(total.refusals)},
               {"realized_pnl", a.gaps.empty() ? json::Value(total.realized_pnl) : nullptr},
               {"gaps", std::move(gaps)}}) +
           "\n";
  }
  return out;
}

}  // namespace quillon::journal
