// quillon-gateway-sim: the paper gateway as a program, for the demo and for manual runs.
// Prints "listening on 127.0.0.1:<port>" on stdout once ready, then one "[sim] ..." line per
// client request and fill on stderr. Ends on SIGINT/SIGTERM, or when --exit-after-disconnect is
// given and a client goes away on its own (not dropped by a scripted restart).
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gateway_sim/command_line.h"
#include "gateway_sim/gateway_sim.h"

namespace {

// The type a signal handler may write to; on_signal does nothing else, and the loop in serve polls
// the flag.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) {
  g_stop = 1;
}

// One scripted fault or message, as named by --on-request.
void run_action(quillon::sim::GatewaySim& sim, const std::string& action) {
  // For "error:5:201:no: margin", part(1) is "5", part(2) is "201" and part(3) is "no: margin",
  // since piece 3 looks for no further colon. A missing piece comes back empty, which makes
  // std::stol, std::stoi and std::stod throw, so an action short of a number ends in the catch
  // below.
  auto part = [&](std::size_t n) {  // the n-th ':'-separated piece; the last one keeps the rest
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      start = action.find(':', start);
      if (start == std::string::npos) return std::string();
      ++start;
    }
    const std::size_t end = n == 3 ? std::string::npos : action.find(':', start);
    return action.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  const std::string verb = part(0);
  // One try covers both the number parsing and the simulator calls, so a badly written action is
  // reported on stderr and the remaining script goes on.
  try {
    if (verb == "close")
      sim.close_connection();
    else if (verb == "malformed")
      sim.send_malformed_frame();
    else if (verb == "oversized")
      sim.send_oversized_length();
    else if (verb == "unknown")
      sim.send_unknown_message();
    else if (verb == "next-valid-id")
      sim.send_next_valid_id(std::stol(part(1)));
    else if (verb == "cancel")
      sim.broker_cancel(std::stol(part(1)));
    else if (verb == "fill") {
      // A well-formed order ID that cannot be filled is no bad action, so it gets a message of its
      // own instead of an exception.
      if (!sim.fill_order(std::stol(part(1)))) {
        std::fprintf(stderr, "[sim] order %s is not live: not filled\n", part(1).c_str());
      }
    } else if (verb == "advance")
      sim.advance_clock(std::chrono::microseconds(std::llround(std::stod(part(1)) * 1e6)));
    else if (verb == "error")
      sim.send_error(std::stol(part(1)), std::stoi(part(2)), part(3));
    else if (verb == "restart") {
      // The ID is optional: "restart:2.5" stays down for 2500 ms and passes no ID,
      // "restart:2.5:40" passes 40 as the next valid one.
      const std::string next = part(2);
      sim.restart(std::chrono::milliseconds(std::lround(std::stod(part(1)) * 1000)),
                  next.empty() ? std::optional<long>{} : std::optional<long>{std::stol(next)});
    } else if (verb == "hang")
      sim.hang(true);
    else if (verb == "answer")
      sim.hang(false);
    else if (verb == "release-fills")
      sim.hold_market_fills(false);
    else if (verb == "drop-orders")
      sim.drop_orders_then_close(std::stoul(part(1)), std::stoul(part(2)));
    else if (verb == "other-client")
      sim.report_other_client(std::stoi(part(1)), std::stol(part(2)), part(3));
    else if (verb == "link") {
      const std::string what = part(1);
      using quillon::sim::LinkNotice;
      // A word that matches none of the names ends as an empty optional, which the check below
      // turns into the "bad action" message.
      const std::optional<LinkNotice> notice = what == "lost"   ? LinkNotice::Lost
                                               : what == "back" ? LinkNotice::Restored
                                               : what == "back-data-lost"
                                                   ? LinkNotice::RestoredDataLost
                                               : what == "tws-broken" ? LinkNotice::TwsBroken
                                               : what == "farm-down"  ? LinkNotice::FarmBroken
                                               : what == "farm-up"    ? LinkNotice::FarmOk
                                               : what == "competing"  ? LinkNotice::CompetingSession
                                                                      : std::optional<LinkNotice>{};
      if (!notice) throw std::invalid_argument(what);
      sim.link_notice(*notice);
    } else if (verb == "version")
      sim.answer_version(part(1) == "offer" ? std::optional<int>{} : std::stoi(part(1)));
    else if (verb == "refuse-start") {
      const std::string code = part(1);
      if (code == "off") {
        sim.refuse_start({});
      } else {
        // The default text of StartRefusal stays unless the action gives one; "refuse-start:326"
        // changes the code alone.
        quillon::sim::StartRefusal refusal;
        refusal.code = std::stoi(code);
        if (!part(2).empty()) refusal.text = part(2);
        sim.refuse_start(refusal);
      }
    } else if (verb == "other-fill")
      sim.fill_for_other_client(part(1), part(2), std::stod(part(3)));
    else
      std::fprintf(stderr, "[sim] unknown action %s\n", action.c_str());
  } catch (const std::exception&) {
    std::fprintf(stderr, "[sim] bad action %s\n", action.c_str());
  }
}

// Runs the scripted actions and the storm as they fall due, until SIGINT or SIGTERM, or (with
// --exit-after-disconnect) until the client has gone on its own.
void serve(quillon::sim::GatewaySim& sim, quillon::sim::SimCommandLine& line) {
  // References into the command line, since actions are erased from these lists once they have run
  // and so run a single time.
  auto& on_request = line.on_request;
  auto& at_time = line.at_time;
  const auto& storm = line.storm;
  const bool exit_after_disconnect = line.exit_after_disconnect;
  bool storm_started = false;
  const auto started = std::chrono::steady_clock::now();
  int connections_at_restart = 0;
  int restarts_seen = 0;
  while (!g_stop) {
    // The polling step: scripted actions, the storm and a stop signal are acted on up to about 20
    // ms late, plus the time the actions themselves take.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // requests() copies the whole log, so it is skipped once no request-count action is left. The
    // count is taken before the loop; requests that arrive while actions run count from the next
    // pass.
    const std::size_t seen = on_request.empty() ? 0 : sim.requests().size();
    for (auto it = on_request.begin(); it != on_request.end();) {
      // The key is a count of logged requests: an entry with 3 runs as soon as the log holds three
      // or more. Entries due in the same pass run in the order of the list.
      if (seen < it->first) {
        ++it;
        continue;
      }
      run_action(sim, it->second);
      it = on_request.erase(it);
    }
    // Measured from the start of serve, not from the first connection, so timed actions also run
    // with no client there.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    for (auto it = at_time.begin(); it != at_time.end();) {
      if (elapsed.count() < it->first) {
        ++it;
        continue;
      }
      run_action(sim, it->second);
      it = at_time.erase(it);
    }
    // The connection count at a restart becomes the new baseline, so the client dropped by it does
    // not end the program. With one connection so far the baseline is 1, and the exit test below
    // stays false until a second connection has been accepted.
    if (sim.restarts() != restarts_seen) {
      restarts_seen = sim.restarts();
      connections_at_restart = sim.connections();
    }
    // The storm waits for a connected client and a logged market-data request; the flag keeps it
    // to one start per run.
    if (storm && !storm_started && sim.connected() && !sim.requests("reqMktData").empty()) {
      sim.start_storm(*storm);
      storm_started = true;
    }
    // With no connection yet the test is 0 > 0, so the program waits for a first client instead of
    // leaving at once.
    if (exit_after_disconnect && sim.connections() > connections_at_restart && !sim.connected())
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon::sim;
  SimCommandLine line = parse_sim_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.ask) {
    case SimCommandLine::Ask::Wrong:
      std::fputs(line.wrong.c_str(), stderr);
      return 2;
    case SimCommandLine::Ask::Help:
      std::fputs(sim_usage().c_str(), stdout);
      // The text may still sit in the stdio buffer after fputs, so the flush is where a failed
      // write shows; it turns into exit code 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    case SimCommandLine::Ask::Version:
      std::fputs("quillon-gateway-sim " QUILLON_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case SimCommandLine::Ask::Run:
      break;
  }
  // Installed before the server starts, so a signal during start-up only sets the flag and serve
  // returns at its first check.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  GatewaySim sim(line.options);
  int port = 0;
  try {
    port = sim.start(line.port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-gateway-sim: %s\n", e.what());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  // Into a pipe stdout is normally block-buffered; without the flush a program waiting to read the
  // port would not see the line.
  std::fflush(stdout);
  serve(sim, line);
  sim.stop();
  return 0;
}
