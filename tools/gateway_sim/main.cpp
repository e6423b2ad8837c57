// quillon-gateway-sim: the paper gateway as a program, for the demo and for manual runs.
// Prints "listening on 127.0.0.1:<port>" on stdout once ready, then one "[sim] ..." line per
// client request and fill on stderr. Ends on SIGINT/SIGTERM, or when --exit-after-disconnect is
// given and a client goes away on its own (not dropped by a scripted restart).
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"

namespace {

// The one thing the handler touches: a handler may write a volatile sig_atomic_t, while locking or
// stopping the simulator there could deadlock. The loop in main() reads it about every 20 ms and
// does the real shutdown.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) {
  g_stop = 1;
}

// The usage text: every option of the parser in main(), one entry each. The manual page
// quillon-gateway-sim(1) is made from it.
constexpr const char* kUsage =
    "Usage: quillon-gateway-sim [options]\n"
    "  or:  quillon-gateway-sim --version | --help | -h\n"
    "\n"
    "A simulated IB Gateway on a loopback port, for trying quillon and for its tests:\n"
    "a paper account (DU1234567, net liquidation 1,100,000 USD by default) that takes\n"
    "the TWS API handshake, streams last prices, fills market orders at once, holds\n"
    "stop and conditional orders, and reports fills, portfolio and P&L as a gateway\n"
    "does. It prints \"listening on 127.0.0.1:PORT\" on stdout once it is ready, then\n"
    "one \"[sim] ...\" line per request and fill on stderr. It ends on SIGINT or\n"
    "SIGTERM, or with --exit-after-disconnect when its client has gone.\n"
    "\n"
    "Options:\n"
    "  --port N                 listen on 127.0.0.1:N (default 0: any free port)\n"
    "  --server-version N       server version to negotiate, 176..193 (default 193)\n"
    "  --first-id N             first next valid order ID (default 1)\n"
    "  --accounts LIST          managed accounts text (default DU1234567)\n"
    "  --nlv X                  starting net liquidation in USD (default 1100000)\n"
    "  --ticks manual|walk|replay\n"
    "                           price source (default walk: a random walk)\n"
    "  --tick-ms N              interval between walk/replay ticks (default 1000)\n"
    "  --seed N                 random walk seed (default 1)\n"
    "  --replay FILE            replay file: lines '<symbol> <price>' or '<price>'\n"
    "  --price SYMBOL=X         starting price of MNQ, MES, NQ or ES\n"
    "  --clock yyyymmdd-hh:mm:ss\n"
    "                           freeze the simulator's clock at this UTC time\n"
    "  --clock-start yyyymmdd-hh:mm:ss\n"
    "                           run the simulator's clock from this UTC time (its\n"
    "                           day, and so what reqExecutions lists, follows it)\n"
    "  --live-data              the account has live CME data: type 3/4 requests get\n"
    "                           live ticks (default: delayed types 66/67/68, as on a\n"
    "                           paper account)\n"
    "  --mark-ms N              re-send portfolio and P&L of open positions on price\n"
    "                           moves, at most every N ms (default 1000; 0: only after\n"
    "                           fills)\n"
    "  --portfolio-delay-ms N   send the position update after a fill N ms late\n"
    "  --exit-after-disconnect  end when the first client has gone\n"
    "  --quiet                  no request log\n"
    "  --log-full               log every named field of each request\n"
    "  --version                print the version and exit\n"
    "  --help, -h               print this text and exit\n"
    "\n"
    "Faults, for tests:\n"
    "  --no-next-valid-id       never send nextValidId\n"
    "  --close-after N          close the connection after the Nth request\n"
    "  --reject-order N:CODE:TEXT\n"
    "                           refuse the Nth placeOrder with this error (repeatable)\n"
    "  --open-orders normal|late|never\n"
    "                           how reqOpenOrders is answered\n"
    "  --storm REQID:FRAMES     once connected and subscribed, send FRAMES ticks, then\n"
    "                           a marker\n"
    "  --max-rate N             more than N requests in one second: error 100, then\n"
    "                           close\n"
    "  --on-request N:ACTION    once the Nth request has arrived, one ACTION\n"
    "                           (repeatable): close | malformed | oversized | unknown |\n"
    "                           next-valid-id:ID | error:ID:CODE:TEXT | cancel:ORDERID\n"
    "                           (as the broker cancels) | restart:SECONDS (drop the\n"
    "                           client, refuse connections that long) | hang (socket\n"
    "                           open, no answers) | answer (end a hang) |\n"
    "                           release-fills | drop-orders:FIRST:COUNT (placeOrders\n"
    "                           from then dropped unread, then the connection closes)\n"
    "  --at SECONDS:ACTION      the same actions at a time after start (repeatable)\n"
    "  --repeat-executions live|list|both\n"
    "                           send each execution twice (same execId): live, in the\n"
    "                           answer to reqExecutions, or both\n"
    "  --repeat-commissions     send each commission report twice\n"
    "  --oca-cancel-first       an OCA sibling's Cancelled comes before the member's\n"
    "                           Filled\n"
    "  --download-delay-ms N    the account download's positions and end come N ms\n"
    "                           after its account values\n"
    "  --refuse-start CODE[:TEXT]\n"
    "                           answer startApi with this error and close (326: client\n"
    "                           ID in use)\n"
    "  --no-handshake           read the hello and never answer it\n"
    "  --refuse-market-data SYM answer market data requests for SYM with error 200\n"
    "                           (repeatable)\n"
    "  --hold-market-fills      market orders work without filling until the\n"
    "                           release-fills action\n"
    "  --open-orders-delay-ms N with --open-orders late: the delay (default 2000)\n"
    "  --positions-per-month    an order for another contract month than the one held\n"
    "                           opens a position there\n"
    "\n"
    "Point quillon at it with IB_PORT=PORT (and IB_HOST=127.0.0.1, the default).\n"
    "Exit status: 0 when it ends as asked, 1 when it cannot listen, 2 for a wrong\n"
    "option or value.\n";

// One scripted fault or message, as named by --on-request.
void run_action(quillon::sim::GatewaySim& sim, const std::string& action) {
  // Skips n colons, then cuts at the next one, except for piece 3, which runs to the end so that a
  // message may contain colons. For "error:7:201:Rejected: no margin", part(1) is "7", part(2) is
  // "201" and part(3) is "Rejected: no margin".
  auto part = [&](std::size_t n) {  // the n-th ':'-separated piece; the last one keeps the rest
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      start = action.find(':', start);
      // With too few pieces the result is empty. std::stol and its relatives throw on an empty
      // string, so "cancel" without an order ID ends in the catch below.
      if (start == std::string::npos) return std::string();
      ++start;
    }
    const std::size_t end = n == 3 ? std::string::npos : action.find(':', start);
    return action.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  const std::string verb = part(0);
  // A missing or unreadable number throws out of the conversion before the simulator is called, so
  // a bad action has no effect and the program goes on.
  try {
    // The verb must match exactly. Most verbs map to one simulator call with its numbers converted
    // in place; a restart takes seconds and may be fractional, so "restart:1.5" becomes 1500 ms.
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
    else if (verb == "error")
      sim.send_error(std::stol(part(1)), std::stoi(part(2)), part(3));
    else if (verb == "restart")
      sim.restart(std::chrono::milliseconds(std::lround(std::stod(part(1)) * 1000)));
    else if (verb == "hang")
      sim.hang(true);
    else if (verb == "answer")
      sim.hang(false);
    else if (verb == "release-fills")
      sim.hold_market_fills(false);
    else if (verb == "drop-orders")
      sim.drop_orders_then_close(std::stoul(part(1)), std::stoul(part(2)));
    else
      std::fprintf(stderr, "[sim] unknown action %s\n", action.c_str());
  } catch (const std::exception&) {
    // Actions are first read when they fall due, not while the options are parsed, so a mistake in
    // one shows up here and not as exit status 2.
    std::fprintf(stderr, "[sim] bad action %s\n", action.c_str());
  }
}

}  // namespace

// Turns the options into a SimOptions and two lists of scripted actions, starts the simulator,
// then looks at it every 20 ms from this thread. The simulator's own thread serves the client;
// this loop only fires actions and the storm that have become due and decides when to end. It
// leaves the loop on a signal or, if asked, when the client has gone, and then stops the
// simulator. Wrong options return 2 before any socket is opened.
int main(int argc, char** argv) {
  using namespace quillon::sim;
  SimOptions opts;
  // The program's defaults differ from those of SimOptions, which is quiet and sends only pushed
  // ticks: here prices walk once a second, open positions are marked and requests are logged.
  // Options parsed below can override each of these.
  opts.tick_source = TickSource::RandomWalk;
  opts.tick_interval = std::chrono::milliseconds(1000);
  opts.log_stream = stderr;
  opts.mark_interval = std::chrono::milliseconds(1000);
  // The number of logged requests that makes the action due, and the action's text.
  std::vector<std::pair<std::size_t, std::string>> on_request;
  std::vector<std::pair<double, std::string>> at_time;  // seconds after start, action
  int port = 0;
  bool exit_after_disconnect = false;
  // Stays empty unless --storm is given; a later --storm replaces an earlier one.
  std::optional<StormOptions> storm;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the following argument and moves i past it, so an option must call this once per
    // value. The value is not examined: "--accounts --quiet" makes "--quiet" the accounts text. At
    // the end of the arguments it exits directly, since there is no value to return.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "missing value after %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    // The number conversions throw on text that is not a number or is out of range, and the
    // branches below throw for wrong formats. The catch at the end names the option and returns 2,
    // so a branch needs no error path of its own.
    try {
      if (a == "--port")
        port = std::stoi(next());
      else if (a == "--server-version")
        opts.server_version = std::stoi(next());
      else if (a == "--first-id")
        opts.first_order_id = std::stol(next());
      else if (a == "--accounts")
        opts.accounts = next();
      else if (a == "--nlv")
        opts.net_liquidation = std::stod(next());
      else if (a == "--tick-ms")
        opts.tick_interval = std::chrono::milliseconds(std::stol(next()));
      else if (a == "--seed")
        opts.seed = static_cast<unsigned>(std::stoul(next()));
      else if (a == "--replay")
        opts.replay_file = next();
      else if (a == "--no-next-valid-id")
        opts.send_next_valid_id = false;
      else if (a == "--close-after")
        opts.close_after_requests = std::stoi(next());
      else if (a == "--reject-order") {
        // For "2:201:Margin: too low", c1 is 1 and c2 is 5, which gives nth 2, code 201 and the
        // text "Margin: too low"; colons after the second belong to the text.
        const std::string v = next();
        const auto c1 = v.find(':');
        // A missing first colon is carried on as npos, so the one test below catches either colon
        // missing.
        const auto c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
        if (c2 == std::string::npos) throw std::invalid_argument("expected N:CODE:TEXT");
        opts.reject_orders.push_back({std::stoul(v.substr(0, c1)),
                                      std::stoi(v.substr(c1 + 1, c2 - c1 - 1)), v.substr(c2 + 1)});
      } else if (a == "--exit-after-disconnect")
        exit_after_disconnect = true;
      else if (a == "--quiet")
        opts.log_stream = nullptr;
      else if (a == "--live-data")
        opts.live_data = true;
      else if (a == "--log-full")
        opts.log_full_requests = true;
      else if (a == "--portfolio-delay-ms")
        opts.portfolio_delay = std::chrono::milliseconds(std::stol(next()));
      else if (a == "--repeat-executions") {
        const std::string v = next();
        // Checked first because the two lines below test for the other word: without this, a
        // misspelled value would switch on both repeats.
        if (v != "live" && v != "list" && v != "both") throw std::invalid_argument(v);
        // "live" sets only the first flag, "list" only the second, and "both" sets both.
        opts.repeat_live_executions = v != "list";
        opts.repeat_listed_executions = v != "live";
      } else if (a == "--repeat-commissions")
        opts.repeat_commission_reports = true;
      else if (a == "--oca-cancel-first")
        opts.oca_cancel_before_fill = true;
      else if (a == "--download-delay-ms")
        opts.download_portfolio_delay = std::chrono::milliseconds(std::stol(next()));
      else if (a == "--refuse-start") {
        const std::string v = next();
        const auto colon = v.find(':');
        StartRefusal refusal;
        // Without a colon, substr(0, npos) is the whole value, so "326" is read as the code and
        // the default text of StartRefusal stays.
        refusal.code = std::stoi(v.substr(0, colon));
        if (colon != std::string::npos) refusal.text = v.substr(colon + 1);
        opts.refuse_start_api = refusal;
      } else if (a == "--no-handshake")
        opts.answer_handshake = false;
      else if (a == "--refuse-market-data")
        opts.refuse_market_data.push_back(next());
      else if (a == "--positions-per-month")
        opts.positions_per_month = true;
      else if (a == "--hold-market-fills")
        opts.hold_market_fills = true;
      else if (a == "--open-orders-delay-ms")
        opts.open_orders_delay = std::chrono::milliseconds(std::stol(next()));
      else if (a == "--max-rate")
        opts.max_requests_per_second = std::stoi(next());
      else if (a == "--mark-ms")
        opts.mark_interval = std::chrono::milliseconds(std::stol(next()));
      else if (a == "--on-request") {
        const std::string v = next();
        const auto colon = v.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("expected N:ACTION");
        // Only the first colon splits: "3:error:-1:1100:lost" is stored as 3 and
        // "error:-1:1100:lost", which run_action() takes apart later.
        on_request.emplace_back(std::stoul(v.substr(0, colon)), v.substr(colon + 1));
      } else if (a == "--at") {
        const std::string v = next();
        const auto colon = v.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("expected SECONDS:ACTION");
        // The time is read as a double, so "0.5:hang" is due half a second after the start.
        at_time.emplace_back(std::stod(v.substr(0, colon)), v.substr(colon + 1));
      } else if (a == "--ticks") {
        const std::string v = next();
        opts.tick_source = v == "manual"   ? TickSource::Manual
                           : v == "replay" ? TickSource::Replay
                                           : TickSource::RandomWalk;
      } else if (a == "--open-orders") {
        const std::string v = next();
        opts.open_orders_reply = v == "late"    ? OpenOrdersReply::Late
                                 : v == "never" ? OpenOrdersReply::Never
                                                : OpenOrdersReply::Normal;
      } else if (a == "--price") {
        const std::string v = next();
        const auto eq = v.find('=');
        bool found = false;
        for (auto& inst : opts.instruments) {
          // The '=' is tested before the cut: with eq at npos, substr(0, eq) would be the whole
          // value, and a bare "MNQ" would match a symbol.
          if (eq != std::string::npos && inst.symbol == v.substr(0, eq)) {
            inst.start_price = std::stod(v.substr(eq + 1));
            found = true;
          }
        }
        // Reached both for a symbol that is not in the list and for a value without '='.
        if (!found) throw std::invalid_argument("unknown instrument in " + v);
      } else if (a == "--clock") {
        const std::string v = next();
        auto t = parse_tws_time(v);
        // A time that cannot be parsed is thrown to the catch below, so the program does not start
        // on another clock than the one asked for.
        if (!t) throw std::invalid_argument("bad time " + v);
        opts.clock = *t;
      } else if (a == "--clock-start") {
        const std::string v = next();
        auto t = parse_tws_time(v);
        if (!t) throw std::invalid_argument("bad time " + v);
        opts.clock_start = *t;
      } else if (a == "--storm") {
        const std::string v = next();
        const auto colon = v.find(':');
        StormOptions s;
        s.req_id = std::stol(v.substr(0, colon));
        // "100:5000" means request 100 and 5000 frames; "100" alone keeps the default number of
        // frames in StormOptions.
        if (colon != std::string::npos) s.frames = std::stoll(v.substr(colon + 1));
        storm = s;
      } else if (a == "--help" || a == "-h") {
        // Acted on as soon as it is met, so later arguments are not looked at, while a wrong
        // option before it has already returned 2.
        std::fputs(kUsage, stdout);
        // Output to a pipe or file is buffered, so a failed write may show only at the flush; it
        // then gives status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
      } else if (a == "--version") {
        // The literals are joined at compile time, so QUILLON_VERSION must be defined as a quoted
        // string.
        std::fputs("quillon-gateway-sim " QUILLON_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      } else {
        std::fprintf(stderr, "unknown option %s\n\n%s", a.c_str(), kUsage);
        return 2;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bad value for %s: %s\n", a.c_str(), e.what());
      return 2;
    }
  }

  // Installed before the start, so a signal that comes while the port is being opened still ends
  // in an orderly stop: the flag is then set and the loop below does not run.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  GatewaySim sim(opts);
  try {
    // Replaces the requested port with the bound one, so that --port 0 prints the number a client
    // can connect to.
    port = sim.start(port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-gateway-sim: %s\n", e.what());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  // stdout is usually fully buffered when it is not a terminal; without the flush, a script
  // waiting for this line through a pipe would not see it.
  std::fflush(stdout);
  bool storm_started = false;
  // The --at times count from here on the steady clock, so neither --clock nor a change of the
  // system time moves them.
  const auto started = std::chrono::steady_clock::now();
  // The connections accepted up to the last restart seen; only a later one can end the program
  // through --exit-after-disconnect.
  int connections_at_restart = 0;
  int restarts_seen = 0;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // requests() copies the whole log, so it is skipped once no action waits for a count. The
    // count is taken once per pass, so requests that come while the actions run are seen on the
    // next pass.
    const std::size_t seen = on_request.empty() ? 0 : sim.requests().size();
    for (auto it = on_request.begin(); it != on_request.end();) {
      // Tests for "at least", not "equal": the log can grow from 2 to 6 requests during one sleep,
      // and actions set for 3 and 5 then both run, in the order they were given.
      if (seen < it->first) {
        ++it;
        continue;
      }
      run_action(sim, it->second);
      // Erasing makes each action run once; erase returns the next entry, which is why only the
      // waiting branch advances it.
      it = on_request.erase(it);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    for (auto it = at_time.begin(); it != at_time.end();) {
      if (elapsed.count() < it->first) {
        ++it;
        continue;
      }
      run_action(sim, it->second);
      it = at_time.erase(it);
    }
    // Must come after the actions, which can restart the simulator, and before the exit test. With
    // one client connected, a restart leaves connections at 1 and sets the mark to 1, so the drop
    // does not end the program. When the client reconnects the count is 2, and its next departure
    // does.
    if (sim.restarts() != restarts_seen) {
      restarts_seen = sim.restarts();
      connections_at_restart = sim.connections();
    }
    // Waits for a connected client and a logged reqMktData, and starts the storm once in the
    // program's run, not again for a client that reconnects.
    if (storm && !storm_started && sim.connected() && !sim.requests("reqMktData").empty()) {
      sim.start_storm(*storm);
      storm_started = true;
    }
    // Comparing counts keeps the program waiting before the first client, when both are 0, and
    // still notices a client that came and went within one sleep.
    if (exit_after_disconnect && sim.connections() > connections_at_restart && !sim.connected())
      break;
  }
  // Joins the server thread and closes the sockets; the destructor's own stop() then finds nothing
  // to do.
  sim.stop();
  return 0;
}
