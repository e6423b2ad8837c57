// The intake loop: one line of standard input at a time, on the main thread. Bad JSON is logged
// and skipped; the shutdown message ends the loop (lines after it are never handled or read); any
// other value goes to the signal handler (place_signal), which runs to the end before the next line
// is taken. A failure of the handler is a processing error: logged, told to the host in one stdout
// status line (a signal that ended without its orders must not look like one still at work), and
// the loop goes on; nothing is undone. The handler rejects values that are not objects by
// throwing, like any other failure.
#pragma once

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

// The `outcome` line of a signal that failed (protocol version 2), when it carries an `id`:
// result "failed" with `code`. nullopt without an `id`.
std::optional<json::Value> failed_outcome(const json::Value& value, std::string_view code);

// Runs until the line source ends or a shutdown message arrives. Failures of the handler and bad
// JSON do not leave the loop; a failure of the line source does. A diagnostic that cannot be
// written (the host closed stderr) is lost without ending the loop.
IntakeEnd run_intake_loop(const LineSource& lines, Output& output, const SignalHandler& handle);

}  // namespace quillon
