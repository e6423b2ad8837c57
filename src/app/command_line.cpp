#include "app/command_line.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/report_command.h"
#include "app/state_command.h"
#include "host/clock.h"

#include "config/settings.h"

namespace quillon {
namespace {

// Writes all of `text` and flushes; false when the stream refused it.
bool print(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The flush comes first in the expression so that it runs even after a short write. Buffered
  // text may be refused only at this point, so a full fwrite alone does not prove success.
  return std::fflush(stream) == 0 && written;
}

// One way of running the program: its synopsis and what it does. The usage text lists them in
// this order; a new subcommand is one more entry here and its branch in answer_command_line.
struct Form {
  std::string_view synopsis;
  // The limit keeps lines within 80 columns: usage_text starts this text at column 23 (an indent
  // of 2 plus a width of 21), and 23 + 54 = 77.
  std::string_view does;  // lines of at most 54 characters, each ended by a line feed
};

constexpr std::array<Form, 7> FORMS = {{
    {"quillon",
     "run the bridge: the host starts it without arguments,\n"
     "writes trading signals to its standard input and reads\n"
     "status, prices, fills, account figures, positions and\n"
     "readiness from its standard output, one JSON object per\n"
     "line; diagnostics for people go to standard error\n"},
    {"quillon report [--month YYYY-MM] [--csv]",
     "print the journal's month (default: this UTC month)\n"
     "per day and account: orders, fills, refusals and\n"
     "realized P&L, and the month's total; --csv for\n"
     "spreadsheets. Reads the journal, never writes it\n"},
    {"quillon halt [--reduce-only | --flatten]",
     "halt trading: a bridge on the same journal takes no\n"
     "signal (--reduce-only: only those that bring a\n"
     "position toward zero) within a second, and keeps the\n"
     "state across restarts; --flatten also cancels its\n"
     "working orders and closes its positions\n"},
    {"quillon resume", "take signals again (the day's limits still hold)\n"},
    {"quillon state", "print the trading state kept in the journal\n"},
    {"quillon --version", "print the version and exit\n"},
    {"quillon --help | -h", "print this text and exit\n"},
}};

// Two columns: `left` padded to `width`, then `right` with its continuation lines indented as far.
// A `left` too wide for its column stands on a line of its own, `right` starting below it: help2man
// reads an item as a tag and its text only where at least two spaces part them.
std::string two_columns(std::string_view left, std::string_view right, std::size_t width) {
  std::string text = "  " + std::string(left);
  const bool fits = text.size() + 2 <= width + 2;
  if (fits) text.append(width + 2 - text.size(), ' ');
  bool first = fits;
  if (!fits) text += "\n";
  while (!right.empty()) {
    const std::size_t end = right.find('\n');
    if (!first) text.append(width + 2, ' ');
    text += std::string(right.substr(0, end)) + "\n";
    right.remove_prefix(end == std::string_view::npos ? right.size() : end + 1);
    first = false;
  }
  return text;
}

// "IB_HOST=127.0.0.1", or "MAX_POSITION (unset)" for a variable without a default.
std::string name_and_default(const SettingEntry& setting) {
  if (setting.default_text == "unset") return std::string(setting.name) + " (unset)";
  return std::string(setting.name) + "=" + std::string(setting.default_text);
}

}  // namespace

std::string version_text() {
  return std::string("quillon ") + QUILLON_VERSION + "\n";
}

std::string usage_text() {
  std::string text = "Usage: " + std::string(FORMS[0].synopsis) + "\n";
  for (std::size_t i = 1; i < FORMS.size(); ++i) {
    text += "  or:  " + std::string(FORMS[i].synopsis) + "\n";
  }
  text +=
      "Order-execution bridge between a trading host and Interactive Brokers' IB\n"
      "Gateway or TWS, for CME equity-index futures (MNQ, MES, NQ, ES).\n"
      "\n"
      "Commands:\n";
  for (const Form& form : FORMS) text += two_columns(form.synopsis, form.does, 21);
  text += "\nEnvironment (the default after =):\n";
  for (const SettingEntry& setting : setting_table()) {
    text += two_columns(name_and_default(setting), std::string(setting.meaning) + "\n", 22);
  }
  text +=
      "\n"
      "A default applies only when the variable is absent. A malformed number ends\n"
      "the bridge with exit status 1 and one diagnostic, before any output.\n"
      "\n"
      "Exit status: 0 after the shutdown message, the end of standard input or\n"
      "SIGTERM, SIGINT or SIGHUP; 1 when start-up fails (a malformed setting, no\n"
      "gateway within 10 s); 2 for a wrong argument.\n"
      "\n"
      "More in the manual page, quillon(1), and in host-protocol.md, the host's\n"
      "reference, with the other documents (/usr/share/doc/quillon when installed\n"
      "from the package).\n";
  return text;
}

std::optional<int> answer_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--version") return print(stdout, version_text()) ? 0 : 1;
  if (argc == 2 && (first == "--help" || first == "-h")) {
    return print(stdout, usage_text()) ? 0 : 1;
  }
  if (first == "halt" || first == "resume" || first == "state") {
    const SystemClock clock;
    const StateRun run =
        run_state_command(std::string(first), std::vector<std::string>(argv + 2, argv + argc),
                          process_environment(), clock);
    if (!run.err.empty()) print(stderr, run.err);
    if (!run.out.empty() && !print(stdout, run.out)) return 1;
    return run.status;
  }
  if (first == "report") {
    const SystemClock clock;
    const ReportRun run =
        run_report(std::vector<std::string>(argv + 2, argv + argc), process_environment(), clock);
    if (!run.err.empty()) print(stderr, run.err);
    if (!run.out.empty() && !print(stdout, run.out)) return 1;
    return run.status;
  }
  const std::string complaint = argc == 2 ? "[quillon] Unknown argument: " + std::string(first)
                                          : "[quillon] Too many arguments";
  print(stderr, complaint + "\n\n" + usage_text());
  return 2;
}

}  // namespace quillon
