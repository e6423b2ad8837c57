// The bridge's life as `main` runs it, one named step per function, in start-up order:
//   0. take_termination_signals  SIGTERM, SIGINT and SIGHUP wait on a descriptor that the intake
//                                loop watches, so they end the input like the shutdown message
//   1. ignore_broken_pipes   a write to a closed stdout/stderr fails as EPIPE, never kills us
//      use_one_heap          both threads allocate from one malloc arena
//   2. load_settings         settings and tables; a malformed number is a start-up failure
//      (time zone)           load_new_york_zone on its own thread while the host's hello is
//                            awaited (choose_protocol), src/orders; joined before any thread of
//                            the session starts, a failure is logged
//   3. (catalog merge)       the strategy close-time catalog, src/config
//   4. (app)                 build QuillonApp, app/quillon_app.h
//   5. open_bridge_journal   the journal, attached to the app before it connects
//                            (app/bridge_journal.h); a fault is a status line, not the end
//   6. (session)             connect_and_run, src/broker; a connect time-out ends with status 1
//   7. run_until_input_ends  "Bridge ready…", the intake loop, the shutdown sequence, exit status
//   8. end_output            the host reads what is left, for at most EXIT_FLUSH_LIMIT
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "config/settings.h"
#include "host/intake_loop.h"
#include "host/line_reader.h"
#include "host/output.h"

namespace quillon {

// The pause after shutdown, during which the reader thread's last lines still reach the host.
inline constexpr std::chrono::milliseconds SHUTDOWN_PAUSE{250};

// How long the process waits at its end for the host to read what is still queued for it. A host
// that reads nothing for that long loses the rest; the process does not hang on it.
inline constexpr std::chrono::seconds EXIT_FLUSH_LIMIT{5};

inline constexpr std::string_view READY_MESSAGE = "Bridge ready. Reading signals from stdin\u2026";

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every thread started after
// it, and returns a signalfd that becomes readable when one of them arrives; -1, with the signals
// left as they were, if that fails. The first step of main, before any thread is started: a
// signal then waits until the intake loop asks for its next line, that is until the signal being
// handled (a bracket chain included) has gone out whole, and its shutdown runs on the main thread.
int take_termination_signals();

// The next line of `lines` (built with `signal_fd` as its stop descriptor); when a termination
// signal has ended the input, its diagnostic is logged first.
std::optional<std::string> next_line(StdinLines& lines, int signal_fd, Output& output);

// The host's first line, at start-up before anything is written to stdout: a hello fixes the
// protocol version for the process (set in `output`, answered, and taken); any other line is
// returned for the intake loop to handle first. Waits at most HELLO_WAIT for it; nothing is read
// when nothing came.
std::optional<std::string> choose_protocol(StdinLines& lines, Output& output);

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
// `waiting`: the lines waiting behind the one handled, so that a newer signal for a contract
// supersedes an older one (run_intake_loop).
int run_until_input_ends(const LineSource& lines, Output& output, const SessionCalls& session,
                         const std::function<void()>& pause, const WaitingLines& waiting = {});

// Lets the output writer finish for at most EXIT_FLUSH_LIMIT and returns `status`; ends the
// process with `status` at once if the host has not read everything by then.
int end_output(Output& output, int status);

}  // namespace quillon
