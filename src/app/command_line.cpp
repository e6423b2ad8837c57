#include "app/command_line.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/report_command.h"
#include "host/clock.h"

namespace quillon {
namespace {

// Writes all of `text` and flushes; false when the stream refused it.
bool print(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace

std::string version_text() {
  return std::string("quillon ") + QUILLON_VERSION + "\n";
}

std::string usage_text() {
  return "Usage: quillon\n"
         "       quillon --version | --help\n"
         "       quillon report [--month YYYY-MM] [--csv]   the journal's month, per day\n"
         "\n"
         "Order-execution bridge between a trading host and Interactive Brokers' IB Gateway or\n"
         "TWS. The host starts it without arguments, writes trading signals to its standard input\n"
         "and reads status, prices, fills, account figures and positions from its standard\n"
         "output, one JSON object per line. Diagnostics go to standard error.\n"
         "\n"
         "Environment:\n"
         "  IB_HOST        gateway address (default 127.0.0.1)\n"
         "  IB_PORT        gateway TCP port (default 7497)\n"
         "  IB_CLIENT_ID   API client ID (default 1)\n"
         "  RISK_PCT       margin budget as a fraction of net liquidation value (default 0.01)\n"
         "  CONTRACTS      comma-separated contract symbols (default MNQ)\n"
         "  EC2_REST_URL   base URL of the strategy catalog (default: none)\n"
         "\n"
         "--version  print the version and exit\n"
         "--help     print this text and exit\n";
}

std::optional<int> answer_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--version") return print(stdout, version_text()) ? 0 : 1;
  if (argc == 2 && first == "--help") return print(stdout, usage_text()) ? 0 : 1;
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
