// The soak's report: a Markdown summary (each invariant with its count and evidence lines) and one
// hand-written SVG picture of the run (price, the host's target, the broker's position and the
// month P&L over the days, with restarts, faults and violations marked). Pure text builders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "soak/invariants.h"
#include "soak/world.h"

namespace quillon::soak {

// The run's state after one event.
struct Sample {
  UtcTime at{};
  double price = 0;
  long target = 0;
  double position = 0;   // every month of the symbol summed
  double month_pnl = 0;  // the simulator's
  std::optional<double> bridge_month_pnl;
};

// An event drawn on the picture.
struct Marker {
  UtcTime at{};
  std::string kind;  // "restart", "drop", "kill", "stop", "start", "refuse", "cancel", "pause"
  std::string text;
};

struct ReportInput {
  WorldOptions world;
  std::vector<std::chrono::sys_days> days;
  std::vector<Verdict> verdicts;
  std::vector<Sample> samples;
  std::vector<Marker> markers;
  std::vector<std::string> counts;  // "signals: 17", ...
  double wall_seconds = 0;
  std::string command;
};

std::string report_markdown(const ReportInput& in);
std::string report_svg(const ReportInput& in);

}  // namespace quillon::soak
