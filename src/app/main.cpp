// Process entry: the command line (app/command_line.h), then the start-up steps of app/bridge.h
// in order, each one call.
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "app/bridge.h"
#include "app/bridge_journal.h"
#include "app/command_line.h"
#include "app/quillon_app.h"
#include "config/catalog.h"
#include "host/clock.h"
#include "host/line_reader.h"
#include "orders/eod_condition.h"

int main(int argc, char** argv) {
  using namespace quillon;
  if (const std::optional<int> status = answer_command_line(argc, argv)) return *status;
  const int signals = take_termination_signals();  // before the first thread starts
  ignore_broken_pipes();
  use_one_heap();
  Output output;  // fd 1 and fd 2, one writer thread for both

  std::optional<Settings> settings = load_settings(process_environment(), output);
  if (!settings) return end_output(output, 1);

  // The time-zone database is read on a thread of its own while the host's hello is awaited, so
  // that the start-up waits for it as little as it can.
  std::string zone_failure;
  std::jthread zone_rules([&zone_failure] {
    try {
      load_new_york_zone();
    } catch (const CloseTimeError& e) {
      zone_failure = e.what();
    }
  });

  // Before the first stdout line: a hello chooses the protocol version (app/bridge.h).
  StdinLines lines(
      0, [&] { output.log(overlong_line_message()); }, signals);
  std::optional<std::string> first_line = choose_protocol(lines, output);
  // Every thread the bridge starts from here may read the zone database (the trading day, the
  // session hours at connection, an execution's time that names its zone): it is whole before the
  // first of them.
  zone_rules.join();
  if (!zone_failure.empty()) output.log(zone_failure);

  int status = 0;
  try {
    // May write one notice line to stdout and replace settings->STRATEGY_CLOSE_ET; raises nothing.
    _apply_remote_close_et(*settings, process_environment(), output);

    // ---- broker session ------------------------------------------------------------------------
    SystemClock clock;
    QuillonApp app(*settings, output, clock);
    BridgeJournal journal = open_bridge_journal(*settings, process_environment(), output, clock);
    if (journal.unavailable) app.journal_unavailable();
    const bool journaled = journal.journal != nullptr;
    app.attach_journal(std::move(journal.journal));
    // The person's trading state lives in the same file; without a journal it stays active.
    app.watch_trading_state(journaled ? bridge_journal_path(*settings, process_environment())
                                      : std::nullopt);
    if (!app.connect_and_run()) {
      // The time-out status has been sent. Exit once it has reached the host: stdin is never
      // read, nothing is shut down, and the reader thread (possibly still connected) is not
      // waited for.
      output.flush(EXIT_FLUSH_LIMIT);
      std::_Exit(1);
    }
    status = run_until_input_ends(
        [&]() -> std::optional<std::string> {
          if (first_line) return std::exchange(first_line, std::nullopt);
          return next_line(lines, signals, output);
        },
        output, {[&](const json::Value& s) { app.place_signal(s); }, [&] { app.shutdown(); }},
        [] { std::this_thread::sleep_for(SHUTDOWN_PAUSE); },
        {[&] { return lines.next_waiting(); }, [&] { return lines.stopped(); },
         [&] { return app.status().last_status(); }});
    // The disconnect has normally ended the reader thread by now, and the app is torn down in
    // order. If it still runs, the process does not wait for it.
    if (!app.reader_finished()) {
      output.flush(EXIT_FLUSH_LIMIT);
      std::_Exit(status);
    }
  } catch (const std::exception& e) {
    output.log(std::string("Start-up failed: ") + e.what());
    return end_output(output, 1);
  }
  return end_output(output, status);
}
