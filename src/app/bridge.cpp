#include "app/bridge.h"

#include <malloc.h>

#include <csignal>

namespace quillon {

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

void use_one_heap() {
  ::mallopt(M_ARENA_MAX, 1);
}

std::optional<Settings> load_settings(const EnvLookup& env, Output& output) {
  try {
    return read_settings(env);
  } catch (const SettingsError& e) {
    log_quietly(output, std::string("Invalid setting: ") + e.what());
    return std::nullopt;
  }
}

int run_until_input_ends(const LineSource& lines, Output& output, const SessionCalls& session,
                         const std::function<void()>& pause) {
  // A host that does not read stderr must not stop the bridge from trading.
  log_quietly(output, READY_MESSAGE);
  int status = 0;
  try {
    run_intake_loop(lines, output, session.place_signal);
  } catch (const std::exception& e) {
    log_quietly(output, std::string("Signal intake failed: ") + e.what());
    status = 1;
  }
  try {
    session.shutdown();
  } catch (...) {  // shutdown steps ignore their failures
  }
  pause();
  return status;
}

}  // namespace quillon
