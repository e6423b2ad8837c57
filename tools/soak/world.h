// The soak's seeded world: what happens over the simulated trading days, as a list of timed
// events the runner plays against the gateway simulator and the bridge. Pure: the same options
// give the same world, byte for byte (describe_world), so a failing run can be repeated.
// Times are UTC instants; the schedule is laid out in New York wall time (the exchange's) on CME's
// hours (cme_calendar.h): prices move from each session's open at 18:00 to its close, every 30
// minutes at night and every 10 in the day session; the front month follows the UTC date, the time
// zone the soak gives the bridge.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "gateway_sim/sim_types.h"

namespace quillon::soak {

using sim::UtcTime;

enum class Act {
  Price,           // the last price moves to `price`
  Signal,          // `line` goes to the bridge's stdin; `target` is the host's intent (none: bad)
  GatewayRestart,  // the gateway drops its client and refuses connections; the clock moves on
                   // by `minutes` while it is down; a `price` (not 0) is the market's while it
                   // is down, before any client is back
  GatewayDrop,     // the connection is closed, the gateway stays up
  BridgeStop,      // the host ends the bridge ({"type": "shutdown"})
  BridgeStart,     // the host starts it again
  BridgeKill,      // SIGKILL
  Refuse,          // the `nth` next placeOrder is refused with error 201, then Inactive
  BrokerCancel,    // the broker cancels the bridge's working stop, if there is one
  HostPause,       // the host stops reading stdout
  HostResume,
  Evening,     // the evening check
  Link,        // the gateway tells of its link to IB (`notice`): 1100, 1101, 1102, a data farm,
               // a competing session
  OtherClose,  // another client of the account closes the symbol's position, if there is one
  Reports,     // the gateway's report faults from now on: `nth` is a set of REPORT_* bits
  Halt,        // a person runs `quillon halt` with `line` as its option ("", "--reduce-only",
               // "--flatten")
  Resume,      // `quillon resume`
};

// Report faults (Act::Reports): executions and commission reports told twice; commission reports
// late; orders of two or more contracts filled in two executions.
inline constexpr int REPORT_REPEATS = 1;
inline constexpr int REPORT_LATE_COMMISSIONS = 2;
inline constexpr int REPORT_SPLIT_FILLS = 4;

// What a Link event tells, as the gateway's notices: LinkLost 1100, LinkBack 1102, LinkBackDataLost
// 1101, FarmDown 2103, FarmUp 2104, Competing 10197.
enum class Notice { None, LinkLost, LinkBack, LinkBackDataLost, FarmDown, FarmUp, Competing };

struct WorldEvent {
  UtcTime at{};
  Act act = Act::Price;
  double price = 0;
  std::string line;
  std::optional<long> target;
  std::string label;  // what the host meant: entry, reversal, scale-up, close, repeat, malformed
  int nth = 0;
  int minutes = 0;
  Notice notice = Notice::None;
  // GatewayRestart: the restarted gateway first answers every handshake with this version (0: the
  // usual one), as one restarted at a version the bridge does not speak; then the usual again.
  int refuse_version = 0;
};

struct WorldOptions {
  unsigned seed = 1;
  int days = 5;
  // The first trading day; unset: chosen so that a quarterly expiry falls inside the run (the
  // week of the March 2027 expiry for short runs, from the first of that month for longer ones).
  std::optional<std::chrono::sys_days> first_day;
  std::string symbol = "MNQ";
  double start_price = 21050.25;
  double atr = 60.0;
  std::string strategy = "p114";
  // The host's night strategy: entries in the evening, their end-of-day exit before midnight.
  std::string night_strategy = "n23";
  // The bridge's PROTECT_CHANGES; unset: on in the odd seeds.
  std::optional<bool> protect_changes;
};

// The close times the soak's strategy catalog gives the two strategies (New York).
inline constexpr const char* DAY_CLOSE_ET = "15:59:00";
inline constexpr const char* NIGHT_CLOSE_ET = "23:59:00";

struct World {
  WorldOptions options;
  // The bridge's MAX_DAILY_LOSS in USD (0: unset); some seeds set one low enough to be reached.
  double max_daily_loss = 0;
  // The bridge protects each change of a held position with a stop and an end-of-day exit.
  bool protect_changes = false;
  std::vector<std::chrono::sys_days> days;  // trading days: weekdays with a day session
  std::vector<WorldEvent> events;           // by time; ties keep the order they were made in
};

World make_world(const WorldOptions& options);

// New York wall time on `day` as a UTC instant.
UtcTime new_york(std::chrono::sys_days day, int hour, int minute);
// The quarterly contract month ("202703") current on the UTC date of `t`: the next of March,
// June, September and December whose third Friday has not begun.
std::string front_month(UtcTime t);
// "yyyymmdd" of a month's third Friday, the expiry of the month "yyyymm".
std::string expiry_of(const std::string& month);

const char* act_name(Act act);
// One line per event, e.g. "2027-03-15 13:40 Signal entry target=1 {...}".
std::string describe_world(const World& world);
const char* notice_name(Notice notice);

}  // namespace quillon::soak
