// The command line of quillon-gateway-sim: one table of options, which both reads argv and prints
// --help (so the manual page quillon-gateway-sim(1), made from --help, lists what the parser
// knows). Pure: no output, no exit; main() writes what it answers. Called once, from main's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway_sim/sim_options.h"

namespace quillon::sim {

// What the command line asks for: run the simulator so, print --help or --version, or nothing
// but a diagnostic for stderr (exit status 2).
struct SimCommandLine {
  enum class Ask { Run, Help, Version, Wrong };
  Ask ask = Ask::Run;
  std::string wrong;  // for Wrong: the whole diagnostic, its line feeds included

  // The program's defaults differ from a test's GatewaySim: a random walk of ticks and the marks
  // every second, the request log on stderr.
  SimOptions options = [] {
    SimOptions o;
    o.tick_source = TickSource::RandomWalk;
    o.tick_interval = std::chrono::milliseconds(1000);
    o.log_stream = stderr;
    o.mark_interval = std::chrono::milliseconds(1000);
    return o;
  }();
  int port = 0;  // 0: any free port
  bool exit_after_disconnect = false;
  std::optional<StormOptions> storm;
  std::vector<std::pair<std::size_t, std::string>> on_request;  // after the Nth request, action
  std::vector<std::pair<double, std::string>> at_time;          // seconds after start, action
};

// One option: its name (and a second spelling), the name of its value (empty: a flag), its --help
// text (lines after the first are indented under it) and what it sets. `apply` throws on a bad
// value; its exception's text goes into the diagnostic.
struct SimOption {
  enum class Group { General, Faults };
  Group group;
  std::string_view name;
  std::string_view alias;
  std::string_view argument;
  std::string_view help;
  void (*apply)(SimCommandLine& line, const std::string& value);
};

// Every option, in the order --help lists them.
std::span<const SimOption> sim_options();

// argv[1..] as strings. Options are read in order; --help and --version answer at once, so a
// wrong option before them wins and one after them is not looked at.
SimCommandLine parse_sim_command_line(const std::vector<std::string>& args);

// The --help text, also printed after "unknown option".
const std::string& sim_usage();

}  // namespace quillon::sim
