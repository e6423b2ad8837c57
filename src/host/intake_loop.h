// The intake loop: one line of standard input at a time, on the main thread. Bad JSON is logged
// and skipped; the shutdown message ends the loop (lines after it are never handled or read); any
// other value goes to the signal handler (place_signal), which runs to the end before the next line
// is taken. A failure of the handler is a processing error: logged, told to the host in one stdout
// status line (a signal that ended without its orders must not look like one still at work), and
// the loop goes on; nothing is undone. The handler rejects values that are not objects by
// throwing, like any other failure.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/json.h"
#include "host/output.h"
#include "host/status_kinds.h"

namespace quillon {

// The next line, or nullopt when the input has ended (StdinLines::next in the bridge).
using LineSource = std::function<std::optional<std::string>()>;
using SignalHandler = std::function<void(const json::Value&)>;

// A processing error the handler has already told the host of on stdout (an order "not sent", a
// bracket cut short): the loop only logs it, so that the host reads one line per failure.
class ReportedFailure : public std::runtime_error {
 public:
  ReportedFailure(const std::string& what, const StatusKind& kind)
      : std::runtime_error(what), _kind(kind) {}
  // The kind of the line the host was told, the code of the signal's failed outcome.
  const StatusKind& kind() const { return _kind; }

 private:
  StatusKind _kind;
};

// The status line of a processing error: "Signal for MNQ not handled: {exc}", the symbol taken
// from the value's text "contract" when it has one.
json::Value processing_error_status(const json::Value& value, std::string_view what);

enum class IntakeEnd { EndOfInput, Shutdown };

// True for an object whose member "type" is exactly the text "shutdown".
bool is_shutdown_message(const json::Value& value);

// The lines that wait behind the one being handled (StdinLines::next_waiting in the bridge):
// `next` gives one without blocking, nullopt when none waits now, an empty text for a dropped
// over-long line; `stopped` is true once the input was stopped (a termination signal), after
// which nothing more is handled; `last_status` is the status value the host last read (the
// bridge's StatusMemory), which the line about skipped signals keeps.
struct WaitingLines {
  LineSource next;
  std::function<bool()> stopped;
  std::function<std::optional<std::string>()> last_status;
};

// How many bytes of waiting lines the loop holds at most (each line's text and its bookkeeping);
// past it, the rest waits in the pipe. A flood of ten thousand signals is a few hundred KiB; four
// lines of the longest size still fit.
inline constexpr std::size_t MAX_WAITING_BYTES = 4 * 1024 * 1024;

// The `outcome` line of a signal that failed (protocol version 2), when it carries an `id`:
// result "failed" with `code`. nullopt without an `id`.
std::optional<json::Value> failed_outcome(const json::Value& value, std::string_view code);

// Runs until the line source ends or a shutdown message arrives. Failures of the handler and bad
// JSON do not leave the loop; a failure of the line source does. A diagnostic that cannot be
// written (the host closed stderr) is lost without ending the loop.
// With `waiting`, a signal is superseded by a newer one for the same contract that has already
// arrived behind it (read and buffered: the loop never waits for more input to decide): the host
// targets positions, so only the newest target of a contract is acted on. Each skipped signal is
// one diagnostic, and the signal acted on is preceded by one status line saying how many were
// skipped for its contract (skipped_signals_message), with the status value the host last had:
// the notice says nothing of whether signals are taken. Signals for different contracts keep
// their order, and so do the diagnostics of bad JSON and over-long lines among them; a value
// without a text "contract" is never skipped, and nothing after the shutdown message is taken.
IntakeEnd run_intake_loop(const LineSource& lines, Output& output, const SignalHandler& handle,
                          const WaitingLines& waiting = {});

// "Skipped 3 older signals for MNQ: a newer one waited behind them".
std::string skipped_signals_message(const std::string& contract, std::size_t n);

}  // namespace quillon
