// quillon_macro: the bridge's macro benchmark in one run, side by side with the C reference and
// the reference client @stoqey/ib on the same tick stream. Prints a Markdown report to stdout.
//
// Usage: quillon_macro [--ticks N[,N...]] [--signals N] [--runs N] [--no-stoqey | --stoqey-max N]
//                      [--server-versions V[,V...]] [--quillon PATH] [--tick-ref PATH]
//                      [--node PATH]
// Defaults: --ticks 1000000,10000000 --signals 2000 --runs 20 --server-versions 193,213: every
// figure once per protocol, the text one (193) then the protobuf one (213), in the same run; the
// references speak text only and are measured at 193. The bracket path takes a quarter of
// the signals: every sample is paced below IB's 50 messages a second.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scenarios.h"

using namespace quillon::bench;

namespace {

// Two parties fill `paths`: parse_options sets the programs to run, main sets `scratch_dir` once
// and `server_version` anew for each protocol.
struct Options {
  std::vector<std::uint64_t> ticks{1'000'000, 10'000'000};
  // Counts measured market orders. run_latency adds 50 unmeasured warm-up signals and takes a
  // quarter as many brackets, at least one: 2000 gives 500.
  std::size_t signals = 2'000;
  int runs = 20;
  bool stoqey = true;
  // The limit is inclusive, since only N above it is skipped; the default therefore skips nothing.
  std::uint64_t stoqey_max = UINT64_MAX;  // larger storms skip @stoqey/ib (it takes minutes)
  // 64-bit only because parse_list is shared with the tick counts; main narrows each to int.
  std::vector<std::uint64_t> versions{193, 213};
  Paths paths;
};

// "193,213" gives {193, 213}. An empty string gives an empty list and a trailing comma adds
// nothing, but an empty item in the middle makes stoull throw, which main reports as a usage
// error.
std::vector<std::uint64_t> parse_list(const std::string& s) {
  std::vector<std::uint64_t> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stoull(item));
  return out;
}

Options parse_options(int argc, char** argv) {
  Options o;
  o.paths.quillon = QUILLON_BIN;
  o.paths.tick_ref = TICK_REF_BIN;
  o.paths.node = "node";
  o.paths.stoqey_js = std::string(QUILLON_SOURCE_DIR) + "/bench/ref/stoqey_ticks.js";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the current option and moves the loop's own index onto it, so that
    // the value is not then parsed as an option. Call it once per option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument("missing value after " + a);
      return argv[++i];
    };
    if (a == "--ticks")
      o.ticks = parse_list(value());
    else if (a == "--signals")
      o.signals = std::stoul(value());
    else if (a == "--runs")
      o.runs = std::stoi(value());
    else if (a == "--stoqey-max")
      o.stoqey_max = std::stoull(value());
    else if (a == "--server-versions")
      o.versions = parse_list(value());
    else if (a == "--no-stoqey")
      o.stoqey = false;
    else if (a == "--quillon")
      o.paths.quillon = value();
    else if (a == "--tick-ref")
      o.paths.tick_ref = value();
    else if (a == "--node")
      o.paths.node = value();
    else
      throw std::invalid_argument("unknown option " + a);
  }
  return o;
}

std::string fmt(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// For example 3 over 2 gives "1.50x". A zero divisor, which per_cpu_s returns when there is no CPU
// figure, prints "n/a" instead of dividing.
std::string ratio(double a, double b) {
  return b > 0 ? fmt(a / b, 2) + "x" : "n/a";
}

// Ticks per second of the client's own CPU time: its capacity, whatever else the machine runs.
double per_cpu_s(const ThroughputResult& r) {
  // The inverse of the CPU cost: 0.25 s per million ticks gives 4,000,000 ticks per CPU second.
  return r.cpu_s_per_million > 0 ? 1e6 / r.cpu_s_per_million : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  // Number parsing errors from stoull and stoi land here too. Exit code 2 means that nothing was
  // measured, as opposed to 1 for a measurement that failed.
  try {
    opt = parse_options(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "quillon_macro: " << e.what() << "\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);  // a client that died must not take the harness with it
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/quillon_macro.XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  // Must be set before the first scenario, because spawn builds each child's stderr path from it.
  // The directory is left in place afterwards for reading.
  opt.paths.scratch_dir = tmpl;
  std::cerr << "quillon_macro: child stderr goes to " << tmpl << "\n";

  // One failed result turns this false for good, but the run goes on, so the report still shows
  // the remaining figures.
  bool all_ok = true;
  for (const auto v : opt.versions) {
    const int version = static_cast<int>(v);
    // The scenarios read the version from here: it goes into the gateway's script and also selects
    // the bridge's IB_PROTOCOL, with the same threshold of 201 as below.
    opt.paths.server_version = version;
    // The references speak the text protocol only.
    const bool has_reference = version < 201;
    std::vector<Client> clients{Client::Bridge};
    if (has_reference) clients.push_back(Client::CReference);
    if (has_reference && opt.stoqey) clients.push_back(Client::Stoqey);
    std::cerr << "server version " << version << "\n";

    std::cout << "## Tick throughput, server version " << version
              << "\n\n"
                 "| N | client | ticks/s | CPU s per 1M ticks | ticks per CPU s | peak RSS (MiB) | "
                 "storm s "
                 "| nothing lost |\n"
                 "|---|---|---|---|---|---|---|---|\n";
    // Fresh for each version, so the ratios never mix protocols. A size given twice keeps its last
    // result.
    std::map<std::pair<std::uint64_t, Client>, ThroughputResult> storm;
    for (auto n : opt.ticks) {
      for (auto c : clients) {
        // Leaves no map entry, which the ratio and memory sections below detect with count().
        if (c == Client::Stoqey && n > opt.stoqey_max) continue;
        std::cerr << "storm " << n << " " << client_name(c) << "...\n";
        auto r = run_storm(c, n, opt.paths);
        storm[{n, c}] = r;
        all_ok = all_ok && r.ok;
        std::cout << "| " << n << " | " << client_name(c) << " | " << fmt(r.ticks_per_s, 0) << " | "
                  << fmt(r.cpu_s_per_million, 3) << " | " << fmt(per_cpu_s(r), 0) << " | "
                  << fmt(static_cast<double>(r.peak_rss_kib) / 1024, 1) << " | "
                  << fmt(r.seconds, 3) << " | " << (r.ok ? "yes" : "NO") << ": " << r.note
                  << " |\n";
        // Shows each row as soon as it is measured; a single storm may wait up to ten minutes for
        // its marker.
        std::cout.flush();
      }
    }
    if (has_reference)
      std::cout << "\nRatios, quillon over the other client (ticks/s; ticks per CPU s):\n\n";
    for (auto n : opt.ticks) {
      if (!has_reference) break;
      // These references survive the later lookup for the third client, since inserting into a
      // std::map does not move its elements.
      const auto& q = storm[{n, Client::Bridge}];
      const auto& c = storm[{n, Client::CReference}];
      std::cout << "- N=" << n << ": vs C reference " << ratio(q.ticks_per_s, c.ticks_per_s) << "; "
                << ratio(per_cpu_s(q), per_cpu_s(c));
      // Test with count() first: operator[] would insert an empty result for a skipped storm, and
      // the memory section would then take it for a measured one.
      if (opt.stoqey && storm.count({n, Client::Stoqey})) {
        const auto& s = storm[{n, Client::Stoqey}];
        std::cout << ", vs @stoqey/ib " << ratio(q.ticks_per_s, s.ticks_per_s) << "; "
                  << ratio(per_cpu_s(q), per_cpu_s(s));
      }
      std::cout << "\n";
    }
    if (opt.ticks.size() >= 2) {
      // First and last as given on the command line; the list is not sorted.
      const auto lo = opt.ticks.front(), hi = opt.ticks.back();
      std::cout << "\nPeak RSS growth from N=" << lo << " to N=" << hi << ":";
      for (auto c : clients) {
        // A client needs a result at both sizes; one skipped at the larger storm is left out of
        // the line.
        if (!storm.count({hi, c}) || !storm.count({lo, c})) continue;
        std::cout << " " << client_name(c) << " "
                  << fmt(static_cast<double>(storm[{hi, c}].peak_rss_kib -
                                             storm[{lo, c}].peak_rss_kib) /
                             1024,
                         1)
                  << " MiB;";
      }
      std::cout << "\n";
    }
    std::cout.flush();

    std::cerr << "latency, " << opt.signals << " signals each...\n";
    std::cout << "\n## Signal to placeOrder read by the gateway, server version " << version << " ("
              << opt.signals
              << " signals)\n\n"
                 "| path | samples | p50 us | p99 us | max us |\n|---|---|---|---|---|\n";
    // Measures the bridge alone. Normally three rows come back, the two bracket ones with fewer
    // samples than the heading says; a bridge that never becomes ready gives a single failed row.
    for (const auto& r : run_latency(opt.signals, opt.paths)) {
      all_ok = all_ok && r.ok;
      std::cout << "| " << r.what << " | " << r.samples << " | " << fmt(r.p50_us, 1) << " | "
                << fmt(r.p99_us, 1) << " | " << fmt(r.max_us, 1) << " |"
                << (r.ok ? "" : " " + r.note) << "\n";
    }
    std::cout.flush();

    std::cerr << "start-up, " << opt.runs << " runs each...\n";
    std::cout << "\n## Start-up, server version " << version
              << ": process start to \"connected\" (bridge) / nextValidId (references)\n\n"
                 "| client | runs | median ms | min ms | max ms |\n|---|---|---|---|---|\n";
    std::map<Client, StartupResult> startup;
    // `r.runs` counts the starts that succeeded, so it can be below `opt.runs`, and the result is
    // then not ok.
    for (const auto& r : run_startup(clients, opt.runs, opt.paths)) {
      const Client c = r.client;
      startup[c] = r;
      all_ok = all_ok && r.ok;
      std::cout << "| " << client_name(c) << " | " << r.runs << " | " << fmt(r.median_ms, 2)
                << " | " << fmt(r.min_ms, 2) << " | " << fmt(r.max_ms, 2) << " |\n";
    }
    // Both entries exist here, because the C reference is in `clients` under this same condition.
    // These are times, so a ratio below 1 favours quillon, the reverse of the throughput ratios.
    if (has_reference)
      std::cout << "\nStart-up ratio quillon / C reference: "
                << ratio(startup[Client::Bridge].median_ms, startup[Client::CReference].median_ms)
                << "\n";
  }
  return all_ok ? 0 : 1;
}
