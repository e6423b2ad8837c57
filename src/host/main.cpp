// Process entry: the start-up steps of host/bridge.h in order, each one call.
#include <exception>
#include <string>

#include "host/bridge.h"

int main() {
  using namespace quillon;
  ignore_broken_pipes();
  Output output;  // fd 1 and fd 2, one output mutex for both

  const std::optional<Settings> settings = load_settings(process_environment(), output);
  if (!settings) return 1;

  try {
    // ---- seam: catalog merge -----------------------------------------------------------------
    // _apply_remote_close_et(*settings, output) goes here: it may write one notice line to stdout
    // and replaces settings->STRATEGY_CLOSE_ET; it raises nothing.

    // ---- seam: broker session ----------------------------------------------------------------
    // Build the one QuillonApp from the settings, output and a SystemClock, then:
    //   if (!app.connect_and_run()) return 1;   // the time-out status has been sent
    //   StdinLines lines(0, [&] { log_quietly(output, overlong_line_message()); });
    //   return run_until_input_ends([&] { return lines.next(); }, output,
    //                               {[&](const json::Value& s) { app.place_signal(s); },
    //                                [&] { app.shutdown(); }},
    //                               [] { std::this_thread::sleep_for(SHUTDOWN_PAUSE); });
    // Until the session is plugged in, the bridge stops here.
  } catch (const std::exception& e) {
    log_quietly(output, std::string("Start-up failed: ") + e.what());
    return 1;
  }
  return 0;
}
