/*
 * Turns the words after "report" into an exit status and two texts without printing them itself.
 * Arguments are settled first, so a usage error returns status 2 before the journal is touched.
 * After that the path is resolved, the month is read into memory and one of three formatters
 * renders it. Exceptions from the journal steps become status 1 with their message.
 */
#include "app/report_command.h"

#include <chrono>
#include <exception>

#include "journal/journal_open.h"
#include "journal/journal_path.h"
#include "journal/report.h"

namespace quillon {

namespace {

constexpr const char* USAGE = "Usage: quillon report [--month YYYY-MM] [--csv | --json]\n";

constexpr const char* HELP =
    "Prints the journal's month, per day and account: orders, fills, refusals and\n"
    "realized P&L, then the month's total. It only reads the journal.\n"
    "\n"
    "  --month YYYY-MM  the month to print (default: this UTC month)\n"
    "  --csv            comma-separated values, for spreadsheets: the day rows, then\n"
    "                   the fills after a blank line\n"
    "  --json           one JSON object per line: per account and day, then the month\n"
    "  --help, -h       print this text and exit\n"
    "\n"
    "The journal is the file QUILLON_JOURNAL names, else\n"
    "$XDG_STATE_HOME/quillon/journal.sqlite (~/.local/state/quillon/journal.sqlite).\n";

ReportRun wrong_argument(const std::string& what) {
  return {2, "", "[quillon] " + what + "\n" + USAGE};
}

}  // namespace

ReportRun run_report(const std::vector<std::string>& args, const EnvLookup& env,
                     const Clock& clock) {
  using namespace std::chrono;
  // Flooring to whole days gives the UTC calendar date: 2024-03-01 00:30 UTC yields 2024-03, even
  // where the local date is still in February.
  const year_month_day today{floor<days>(clock.utc_now())};
  year_month month = today.year() / today.month();
  bool csv = false;
  bool as_json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Tested before the word is taken, so the pair is refused in either order, while repeating the
    // same option is harmless.
    if ((args[i] == "--csv" && as_json) || (args[i] == "--json" && csv)) {
      return wrong_argument("--csv and --json exclude each other");
    }
    // Words are handled left to right: help wins over anything after it, but a bad word before it
    // has already returned an error.
    if (args[i] == "--help" || args[i] == "-h") {
      return {0, std::string(USAGE) + HELP, ""};
    } else if (args[i] == "--csv") {
      csv = true;
    } else if (args[i] == "--json") {
      as_json = true;
    } else if (args[i] == "--month") {
      if (i + 1 == args.size()) return wrong_argument("--month needs a month: --month YYYY-MM");
      // The increment consumes the value, so the loop does not see it as an option: "--month
      // --csv" tries to parse "--csv" as a month.
      const auto parsed = journal::parse_report_month(args[++i]);
      if (!parsed) return {2, "", "[quillon] --month takes YYYY-MM, got " + args[i] + "\n"};
      month = *parsed;
    } else {
      return wrong_argument("Unknown report argument: " + args[i]);
    }
  }
  try {
    std::optional<std::string> setting = env("QUILLON_JOURNAL");
    if (setting && setting->empty()) {
      return {1, "", "[quillon] QUILLON_JOURNAL must be a file path or off, got \"\"\n"};
    }
    const auto path = journal::resolve_journal_path(setting, env);
    if (!path) return {1, "", "[quillon] The journal is off (QUILLON_JOURNAL=off)\n"};
    // The report only reads: the folder is left as it was found.
    const bool had_companions = journal::has_wal_companions(*path);
    journal::MonthReport report;
    {
      // The inner block ends the connection's life before leave_as_found runs on the same path;
      // the report is declared outside it because formatting comes later.
      auto db = journal::open_journal_read_only(*path);
      report = journal::read_month_report(*db, month);
    }
    journal::leave_as_found(*path, had_companions);
    if (as_json) return {0, journal::format_report_json(report), ""};
    return {0, csv ? journal::format_report_csv(report) : journal::format_report_text(report), ""};
  } catch (const std::exception& e) {
    return {1, "", std::string("[quillon] ") + e.what() + "\n"};
  }
}

}  // namespace quillon
