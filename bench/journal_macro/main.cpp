// quillon_journal_bench: the bridge with journals of one day, one month, one year and five years
// (50 brackets a trading day), built through the journal's own code, against the journal off.
// For each size: process start to the "connected" status and to "Bridge ready" (the answer to a
// signal for an unlisted contract written at spawn, which the intake loop reads right after
// "Bridge ready"), the delay of a live execution's `fill` line after the benchmark gateway wrote
// the execution, and `quillon report --month` of the last past month and of the current one
// (process start to its output). Prints a Markdown report; exits 1 when a run failed.
//
// Usage: quillon_journal_bench [--sizes off,day,month,year,5years] [--runs N] [--fills N]
//                              [--report-runs N] [--quillon PATH] [--keep DIR]
// Defaults: every size, --runs 10 --fills 20 --report-runs 10. --keep builds the journals into
// DIR once and reuses them in later runs (a journal of the other schema is built again).
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_gateway.h"
#include "journal/journal.h"
#include "journal/journal_open.h"
#include "journal/journal_schema.h"
#include "wire.h"

using namespace quillon;
using namespace quillon::bench;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr int BRACKETS_PER_DAY = 50;
constexpr const char* ACCOUNT = "DU111";  // the benchmark gateway's managed account
constexpr long CLIENT_ID = 0;             // the harness's IB_CLIENT_ID
// Limits each single wait for a bridge line, not a whole run, so a bridge that stays silent costs
// about a minute per wait before its run is marked as failed.
constexpr auto WAIT = milliseconds(60000);

// One row of the result table. The name is what --sizes matches, and it also becomes part of the
// stored journal's, the working copy's and the stderr file's names, so it has to stay usable in a
// path.
struct Size {
  std::string name;  // "off", "day", ...
  std::string label;
  // Zero also steers main: such a size builds no file, runs no reports, and serves as the baseline
  // for the targets.
  int trading_days = 0;  // 0 with the journal off
};

// Weekday counts rather than calendar days: 21 to a month, 252 to a year, and 1260 = 5 * 252. At
// 50 brackets a day the largest journal holds 63000 brackets.
const std::vector<Size> ALL_SIZES = {{"off", "journal off", 0},
                                     {"day", "1 day", 1},
                                     {"month", "1 month", 21},
                                     {"year", "1 year", 252},
                                     {"5years", "5 years", 1260}};

struct Options {
  std::vector<Size> sizes = ALL_SIZES;
  int runs = 10;
  int fills = 20;
  int report_runs = 10;
  std::string quillon = QUILLON_BIN;
  // Empty means the stored journals go into this run's own scratch folder, where a later run will
  // not find them.
  std::string keep;
};

// Reads options left to right, so a repeated option takes its last value. Bad input leaves as an
// exception, std::stoi's own included, which main turns into a message and exit status 2.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so that the loop does not read the value as an
    // option of its own.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument("missing value after " + a);
      return argv[++i];
    };
    if (a == "--sizes") {
      // The given list replaces the default one instead of adding to it. Sizes then run in the
      // order typed, and a name typed twice runs twice.
      o.sizes.clear();
      std::stringstream in(value());
      for (std::string item; std::getline(in, item, ',');) {
        const auto it = std::find_if(ALL_SIZES.begin(), ALL_SIZES.end(),
                                     [&](const Size& s) { return s.name == item; });
        if (it == ALL_SIZES.end()) throw std::invalid_argument("unknown size " + item);
        o.sizes.push_back(*it);
      }
    } else if (a == "--runs") {
      o.runs = std::stoi(value());
    } else if (a == "--fills") {
      o.fills = std::stoi(value());
    } else if (a == "--report-runs") {
      o.report_runs = std::stoi(value());
    } else if (a == "--quillon") {
      o.quillon = value();
    } else if (a == "--keep") {
      o.keep = value();
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  return o;
}

std::string fmt(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Picks a measured sample by rounded rank, without interpolating between two. The vector comes by
// value because it is sorted here while the caller's samples keep their order. No samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Adding 0.5 before the cut rounds to the nearest rank. Ten samples at p = 0.5 give 4.5 + 0.5 =
  // 5, the upper of the two middle ones; 200 samples at p = 0.99 give 197.51, so index 197.
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

double ms_between(steady_clock::time_point a, steady_clock::time_point b) {
  return duration<double, std::milli>(b - a).count();
}

std::string month_text(year_month ym) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(ym.year()),
                static_cast<unsigned>(ym.month()));
  return buf;
}

// The last `count` weekdays before today (UTC), oldest first.
std::vector<sys_days> trading_days(int count) {
  std::vector<sys_days> found;
  sys_days d = floor<days>(system_clock::now());
  while (static_cast<int>(found.size()) < count) {
    // Stepping back before the test keeps today out of the list. Started on a Monday with a count
    // of 1, the walk passes Sunday and Saturday and takes Friday. Holidays are not left out.
    d -= days{1};
    const weekday wd{d};
    if (wd != Saturday && wd != Sunday) found.push_back(d);
  }
  std::reverse(found.begin(), found.end());
  return found;
}

// The order IDs of the last bracket built, for the live executions (its stop).
struct Built {
  // With one day built, the 50 brackets use IDs 1 to 150; the last entry is 148 and this becomes
  // 149.
  long last_stop = 0;
};

// One trading day as the bridge journals it: per bracket three orders with three status reports
// each, the entry's and one exit's executions with their commission reports and their lines
// marked, and two refused signals a day.
Built build_journal(const std::string& path, int day_count) {
  const std::vector<sys_days> dates = trading_days(day_count);
  // The journal is opened with a clock one day before its oldest rows, so the opening does not lie
  // after the data. dates.front() needs at least one day, and main calls this just for sizes with
  // trading_days above 0.
  const FakeClock clock(UtcMicros{dates.front() - days{1}});
  journal::OpenedJournal opened = journal::open_journal(path, clock);
  if (!opened.db) throw std::runtime_error("cannot start a journal at " + path);
  // Takes over the open database and holds it until this function returns. main measures and
  // copies the file after that, once this connection is closed.
  journal::Journal j(std::move(opened.db), path);
  Built built;
  // Runs on across the days, three IDs to a bracket: entry, entry + 1 for the stop and entry + 2
  // for the end-of-day exit. The first bracket has 1, 2 and 3, the second starts at 4.
  long next_id = 1;
  // Also runs on across days, which gives each stored execution an exec_id of its own.
  std::int64_t exec_n = 0;
  for (const sys_days date : dates) {
    for (int b = 0; b < BRACKETS_PER_DAY; ++b) {
      // Brackets start at 14:30 UTC, seven minutes apart. The last one, b = 49, is at 30 + 343 =
      // 373 minutes past 14:00, that is 20:13, still on the same date. A much larger
      // BRACKETS_PER_DAY would spill into the next day, and at a month's end into the next month's
      // report.
      const UtcMicros t{date + hours{14} + minutes{30 + b * 7}};
      const long entry = next_id;
      next_id += 3;
      for (int k = 0; k < 3; ++k) {
        journal::OrderSentRecord o;
        o.account = ACCOUNT;
        o.client_id = CLIENT_ID;
        o.order_id = entry + k;
        o.perm_id = 0;
        // The entry is the parent and has no parent itself; the two exits point to it. The
        // bracket_id below is the entry's ID for all three orders.
        o.parent_id = k == 0 ? 0 : entry;
        o.oca_group = "aq_MNQ_" + std::to_string(entry);
        o.symbol = "MNQ";
        o.contract_month = "202703";
        o.order_type = k == 1 ? "STP" : "MKT";
        o.side = k == 0 ? "BUY" : "SELL";
        o.qty = 2;
        if (k == 1) o.stop_price = 20576.25;
        if (k == 2) o.time_condition = "20270101-20:59:00";
        o.role = k == 0   ? journal::ROLE_ENTRY
                 : k == 1 ? journal::ROLE_STOP
                          : journal::ROLE_EOD_EXIT;
        o.bracket_id = entry;
        o.sent = t;
        j.record_order_sent(o);
        for (const char* status : {"PreSubmitted", "Submitted", k == 1 ? "Filled" : "Cancelled"}) {
          // The perm ID is 1800000000 plus the order ID. The executions below and
          // execution_frames() use the same sum, so the three must change together.
          j.record_order_status(
              {ACCOUNT, CLIENT_ID, entry + k, 1800000000 + entry + k, t, status, 0, 2, 0, ""});
        }
      }
      // Here k = 0 is the entry's buy and k = 1 the stop's sell three minutes later, so order_id =
      // entry + k lands on the stop. The entry's commission report carries no realized result, as
      // a position just opened has none.
      for (int k = 0; k < 2; ++k) {
        journal::ExecutionRecord e;
        e.account = ACCOUNT;
        e.exec_id = "0000b7e5." + std::to_string(exec_n++) + ".01.01";
        e.time = t + minutes{k * 3};
        e.client_id = CLIENT_ID;
        e.order_id = entry + k;
        e.perm_id = 1800000000 + entry + k;
        e.symbol = "MNQ";
        e.contract_month = "202703";
        e.side = k == 0 ? "BOT" : "SLD";
        e.qty = 2;
        e.price = 21050.25;
        // Stored with the row itself, so no separate mark_fill_written call is needed for each
        // execution.
        e.fill_line_written = true;
        j.record_execution(e);
        j.record_commission(
            {ACCOUNT, e.exec_id, 1.24, k == 0 ? std::nullopt : std::optional<double>(-71.72)});
      }
      built.last_stop = entry + 1;
    }
    for (int r = 0; r < 2; ++r) {
      j.record_refusal({ACCOUNT, UtcMicros{date + hours{16}},
                        R"({"contract": "MNQ", "position": 9, "price": 21050.25})",
                        "Target 18 for MNQ is beyond MAX_POSITION=10"});
    }
    // One flush a day bounds the writer's queue. A day is 50 * (3 orders + 9 statuses + 2
    // executions + 2 commissions) + 2 refusals = 802 records. A flush that does not finish in ten
    // minutes stops the build before its .stop file is written.
    if (!j.flush(seconds(600))) throw std::runtime_error("the journal did not commit a day");
  }
  return built;
}

std::vector<std::string> bridge_env(int port, const std::string& journal) {
  const char* path = std::getenv("PATH");
  // ChildProcess replaces the environment entirely, so PATH has to be handed on here. Settings in
  // the caller's shell therefore do not reach the bridge and cannot skew a run.
  return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
          "IB_HOST=127.0.0.1",
          "IB_PORT=" + std::to_string(port),
          "IB_CLIENT_ID=0",
          "RISK_PCT=0.01",
          "CONTRACTS=MNQ,MES",
          "QUILLON_JOURNAL=" + journal};
}

bool starts_with(const std::string& s, std::string_view p) {
  return s.compare(0, p.size(), p) == 0;
}

// A live execution of `order_id` as the gateway writes it (server version 193), then its
// commission report.
std::string execution_frames(long order_id, const std::string& exec_id) {
  // The same sum as in build_journal(), which gives the live execution the perm ID already stored
  // for that stop order.
  const std::string perm = std::to_string(1800000000 + order_id);
  std::string out;
  append_frame(out, {"11",
                     "-1",
                     std::to_string(order_id),
                     "770561177",
                     "MNQ",
                     "FUT",
                     "20270319",
                     "0.0",
                     "",
                     "2",
                     "CME",
                     "USD",
                     "MNQH7",
                     "MNQ",
                     exec_id,
                     "20270102 15:00:00 UTC",
                     ACCOUNT,
                     "CME",
                     "SLD",
                     "2",
                     "21000.25",
                     perm,
                     "0",
                     "0",
                     "2",
                     "21000.25",
                     "",
                     "",
                     "",
                     "",
                     "1",
                     "0"});
  // The commission report names the same exec_id, which ties it to the execution above. The
  // largest double is this protocol's way to write a value that is not set, here the yield. Both
  // frames go back in one string, so they are sent together.
  append_frame(out, {"59", "1", exec_id, "1.24", "USD", "-100.0", "1.7976931348623157E308", "0"});
  return out;
}

// Samples pile up over a size's runs. A run that fails before its first fill adds none, so the
// vectors may hold fewer entries than the options ask for.
struct SizeResult {
  Size size;
  std::vector<double> connected_ms, ready_ms, fill_ms;
  std::vector<double> past_report_ms, current_report_ms;
  // Size of the stored journal before the bridge has added anything to a copy of it.
  std::uintmax_t file_bytes = 0;
  // Stays 0 when a kept journal is reused, which is how the closing lines know not to report a
  // build time.
  double build_s = 0;
  bool ok = true;
  std::string note;
};

// Keeps the first reason, since later failures often follow from it. The samples already taken
// stay in the result and the remaining runs still go ahead.
void fail(SizeResult& r, const std::string& why) {
  r.ok = false;
  if (r.note.empty()) r.note = why;
}

// One start of the bridge: gateway, child, first signal, fills, shutdown. The journal argument is
// a file path or "off". It adds samples to r, and reports trouble through fail() instead of
// throwing it.
void run_bridge_once(const Options& opt, const std::string& journal, long order_id, int run,
                     const std::string& scratch, SizeResult& r) {
  // Made before the child because the child needs its port. It is also destroyed after the child,
  // so the bridge does not lose its connection while it is still being waited for.
  FakeGateway gw(GatewayScript{});
  ChildProcess child({opt.quillon}, bridge_env(gw.port(), journal),
                     scratch + "/bridge-" + r.size.name + "-" + std::to_string(run) + ".stderr");
  // Read by the intake loop once "Bridge ready" is written.
  child.write_stdin("{\"contract\": \"ZZZ\", \"position\": 1}\n");
  const long connected = child.wait_line(
      [](const std::string& l) {
        return starts_with(l, R"({"type": "status", "status": "connected")");
      },
      0, WAIT);
  // ZZZ is not in the CONTRACTS list of bridge_env(), so the signal is refused without an order
  // being placed.
  const long ready = child.wait_line(
      [](const std::string& l) { return l.find("Signal dropped: ZZZ") != std::string::npos; }, 0,
      WAIT);
  // No start-up sample is kept from such a run, not even when just one of the two lines is absent.
  // The child gets five seconds to end after its stdin closes.
  if (connected < 0 || ready < 0) {
    fail(r, "the bridge did not connect or take its first signal");
    child.close_stdin();
    child.wait_exit(milliseconds(5000));
    return;
  }
  const auto lines = child.lines();
  // Uses the time at which the reader thread saw the line, not the time at which the wait
  // returned, so waking this thread does not count.
  r.connected_ms.push_back(
      ms_between(child.started(), lines[static_cast<std::size_t>(connected)].at));
  r.ready_ms.push_back(ms_between(child.started(), lines[static_cast<std::size_t>(ready)].at));
  for (int i = 0; i < opt.fills; ++i) {
    char id[64];
    // The run and fill numbers in hex make the ID unique within a size: run 2, fill 15 gives
    // 0000f111.0002000f.01.01. The match below depends on that.
    std::snprintf(id, sizeof id, "0000f111.%04x%04x.01.01", static_cast<unsigned>(run),
                  static_cast<unsigned>(i));
    // Counted before the execution is sent. Counted afterwards, a quick fill line could already
    // lie below `from` and the wait would miss it.
    const std::size_t from = child.line_count();
    const auto sent = gw.send_to_client(execution_frames(order_id, id));
    // Compared as text, so it depends on the bridge's JSON having one space after the colon.
    const std::string wanted = std::string("\"exec_id\": \"") + id + "\"";
    const long line = child.wait_line(
        [&](const std::string& l) {
          return starts_with(l, R"({"type": "fill")") && l.find(wanted) != std::string::npos;
        },
        from, WAIT);
    if (!sent || line < 0) {
      fail(r, "a fill line did not come");
      // Leaves the fill loop but not the function, so the bridge is still shut down in order
      // below.
      break;
    }
    r.fill_ms.push_back(ms_between(*sent, child.lines()[static_cast<std::size_t>(line)].at));
  }
  child.write_stdin("{\"type\": \"shutdown\"}\n");
  child.close_stdin();
  // A child that has to be killed after ten seconds, or that ends with another status, fails the
  // size even if its timings were all taken.
  if (child.wait_exit(milliseconds(10000)) != 0) fail(r, "the bridge did not end with status 0");
}

// Runs one `report` process and returns its time in milliseconds, or nothing when it ended with an
// error or printed no line.
std::optional<double> report_once(const Options& opt, const std::string& journal,
                                  const std::string& month, const std::string& scratch) {
  const char* path = std::getenv("PATH");
  ChildProcess child(
      {opt.quillon, "report", "--month", month},
      {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "QUILLON_JOURNAL=" + journal},
      scratch + "/report.stderr");
  child.close_stdin();
  const int status = child.wait_exit(milliseconds(120000));
  const auto lines = child.lines();
  if (status != 0 || lines.empty()) return std::nullopt;
  // Measured to the arrival of the last output line, so the process's own clean-up after printing
  // is left out.
  return ms_between(child.started(), lines.back().at);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  try {
    opt = parse_options(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "quillon_journal_bench: " << e.what() << "\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // mkdtemp writes the folder's name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/quillon_journal_bench.XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  const std::string scratch = tmpl;
  const std::string store = opt.keep.empty() ? scratch : opt.keep;
  fs::create_directories(store);
  std::cerr << "quillon_journal_bench: scratch files in " << scratch << "\n";

  const year_month_day today{floor<days>(system_clock::now())};
  const year_month current = today.year() / today.month();
  // Subtracting on year_month carries over the year: from 2027-01 one month back is 2026-12. The
  // one-day journal has rows in a single month, so at least one of its two reports covers a month
  // without any.
  const std::string past_month = month_text(current - months{1});
  const std::string current_month = month_text(current);

  std::vector<SizeResult> results;
  bool all_ok = true;
  for (const Size& size : opt.sizes) {
    SizeResult r;
    r.size = size;
    std::string run_file = "off";
    // Order ID of the live executions when no journal supplies one, as with the journal off.
    long order_id = 3;
    if (size.trading_days > 0) {
      // The schema version is part of the name, so a new schema looks for another file and builds
      // it, while the older one stays in the folder.
      const std::string stored =
          store + "/" + size.name + "-v" + std::to_string(journal::schema_version()) + ".sqlite";
      const std::string id_file = stored + ".stop";
      // The .stop file is written after the build has returned, so a journal without one may be
      // half built and is made again. The old file goes first, because build_journal() starts its
      // IDs at 1 again.
      if (!fs::exists(stored) || !fs::exists(id_file)) {
        std::cerr << "building " << size.label << "...\n";
        fs::remove(stored);
        const auto t0 = steady_clock::now();
        const Built built = build_journal(stored, size.trading_days);
        r.build_s = duration<double>(steady_clock::now() - t0).count();
        std::FILE* f = std::fopen(id_file.c_str(), "w");
        if (f != nullptr) {
          std::fprintf(f, "%ld\n", built.last_stop);
          std::fclose(f);
        }
      }
      if (std::FILE* f = std::fopen(id_file.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &order_id) != 1) order_id = 3;
        std::fclose(f);
      }
      r.file_bytes = fs::file_size(stored);
      run_file = scratch + "/run-" + size.name + ".sqlite";
      for (int i = 0; i < opt.runs; ++i) {
        // Each run needs a fresh copy, or the fills of earlier runs would add up. copy_file throws
        // if the target exists, and a leftover -wal file would belong to the former database.
        // Removing a file that is not there is no error.
        for (const char* tail : {"", "-wal", "-shm"}) fs::remove(run_file + tail);
        // Copying the main file is enough: closing the journal's last connection has moved the WAL
        // into it.
        fs::copy_file(stored, run_file);
        run_bridge_once(opt, run_file, order_id, i, scratch, r);
      }
      std::cerr << "reports of " << size.label << "...\n";
      for (int i = 0; i < opt.report_runs; ++i) {
        // The reports read the copy left by the last bridge run, its live fills included. The two
        // months take turns within each pass, so a slow spell of the machine touches both.
        for (const auto& [month, out] : {std::pair{past_month, &r.past_report_ms},
                                         std::pair{current_month, &r.current_report_ms}}) {
          if (const auto ms = report_once(opt, run_file, month, scratch)) {
            out->push_back(*ms);
          } else {
            fail(r, "a report failed");
          }
        }
      }
      for (const char* tail : {"", "-wal", "-shm"}) fs::remove(run_file + tail);
    } else {
      // No file and no reports here, which is why the table shows "-" in those columns.
      for (int i = 0; i < opt.runs; ++i) run_bridge_once(opt, "off", order_id, i, scratch, r);
    }
    std::cerr << size.label << " done\n";
    all_ok = all_ok && r.ok;
    results.push_back(std::move(r));
  }

  // The report goes to stdout and progress to stderr, so redirecting stdout gives a clean Markdown
  // file.
  std::cout
      << "## The journal at its sizes (" << BRACKETS_PER_DAY << " brackets a trading day, "
      << opt.runs << " starts each, " << opt.fills << " fills per start)\n\n"
      << "| journal | file MiB | to \"connected\" ms, median | to \"Bridge ready\" ms, median "
         "| fill line after its execution ms, p50 / p99 | report "
      << past_month << " ms, median | report " << current_month << " ms, median | ok |\n"
      << "|---|---|---|---|---|---|---|---|\n";
  const SizeResult* off = nullptr;
  for (const auto& r : results) {
    // The pointer stays valid because results no longer grows. If no size ran with the journal
    // off, it stays null and the targets are left out.
    if (r.size.trading_days == 0) off = &r;
    const bool journal = r.size.trading_days > 0;
    std::cout << "| " << r.size.label << " | "
              << (journal ? fmt(static_cast<double>(r.file_bytes) / (1024.0 * 1024.0), 1) : "-")
              << " | " << fmt(percentile(r.connected_ms, 0.5), 2) << " | "
              << fmt(percentile(r.ready_ms, 0.5), 2) << " | " << fmt(percentile(r.fill_ms, 0.5), 3)
              << " / " << fmt(percentile(r.fill_ms, 0.99), 3) << " | "
              << (journal ? fmt(percentile(r.past_report_ms, 0.5), 1) : "-") << " | "
              << (journal ? fmt(percentile(r.current_report_ms, 0.5), 1) : "-") << " | "
              << (r.ok ? "yes" : "NO: " + r.note) << " |\n";
  }
  if (off != nullptr) {
    const double c = percentile(off->connected_ms, 0.5);
    const double b = percentile(off->ready_ms, 0.5);
    const double f = percentile(off->fill_ms, 0.5);
    // The fixed 2 ms give short times some room. A baseline of 100 ms allows 152 ms, and a fill
    // line of 0.2 ms allows 2.3 ms rather than 0.3 ms.
    std::cout << "\nTargets from the journal off: start-up within " << fmt(1.5 * c + 2, 2)
              << " ms to \"connected\" and " << fmt(1.5 * b + 2, 2)
              << " ms to \"Bridge ready\", fill line within " << fmt(1.5 * f + 2, 3)
              << " ms (1.5x + 2 ms); any month's report under 200 ms.\n";
    for (const auto& r : results) {
      if (r.size.trading_days == 0) continue;
      // Compares medians, so a single slow run does not decide. The result is printed but has no
      // effect on the exit status, which depends on failed runs.
      const bool met =
          percentile(r.connected_ms, 0.5) <= 1.5 * c + 2 &&
          percentile(r.ready_ms, 0.5) <= 1.5 * b + 2 && percentile(r.fill_ms, 0.5) <= 1.5 * f + 2 &&
          percentile(r.past_report_ms, 0.5) < 200 && percentile(r.current_report_ms, 0.5) < 200;
      std::cout << "- " << r.size.label << ": " << (met ? "met" : "NOT met") << "\n";
    }
  }
  for (const auto& r : results) {
    if (r.build_s > 0) {
      std::cerr << "built " << r.size.label << " in " << fmt(r.build_s, 1) << " s\n";
    }
  }
  return all_ok ? 0 : 1;
}
