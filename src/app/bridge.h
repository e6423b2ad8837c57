// The bridge's life as `main` runs it, one named step per function, in start-up order:
//   1. ignore_broken_pipes   a write to a closed stdout/stderr fails as EPIPE, never kills us
//      use_one_heap          both threads allocate from one malloc arena
//   2. load_settings         settings and tables; a malformed number is a start-up failure
//   3. (catalog merge)       the strategy close-time catalog, src/config
//   4. (session)             build QuillonApp and connect_and_run, src/broker
//   5. run_until_input_ends  "Bridge ready…", the intake loop, the shutdown sequence, exit status
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "config/settings.h"
#include "host/intake_loop.h"
#include "host/output.h"

namespace quillon {

// The pause after shutdown, during which the reader thread's last lines still reach the host.
inline constexpr std::chrono::milliseconds SHUTDOWN_PAUSE{250};

inline constexpr std::string_view READY_MESSAGE = "Bridge ready. Reading signals from stdin\u2026";

void ignore_broken_pipes();

// Two threads allocate little and rarely at the same time (the tick path allocates nothing), so
// glibc's second arena for the reader thread buys nothing: it costs a 64 MiB address reservation,
// its own pages, and its creation on the reader's first allocation, which lies on the path from
// the connect to the first order ID (about 0.3 ms of the start-up).
void use_one_heap();

// The settings, or nullopt after one diagnostic on stderr when a number is malformed (the
// process then exits with status 1 and nothing on stdout).
std::optional<Settings> load_settings(const EnvLookup& env, Output& output);

// What the reading phase needs from the connected session (QuillonApp).
struct SessionCalls {
  SignalHandler place_signal;      // one signal to the end; a failure is a processing error
  std::function<void()> shutdown;  // unsubscribe and disconnect; raises nothing
};

// Logs the ready line, runs the intake loop over `lines`, then the shutdown sequence: `shutdown`
// and `pause` (SHUTDOWN_PAUSE in the bridge), however the loop ended. Returns the exit status:
// 0 when the loop ended normally, 1 after a failure escaped it (with a diagnostic).
int run_until_input_ends(const LineSource& lines, Output& output, const SessionCalls& session,
                         const std::function<void()>& pause);

}  // namespace quillon
