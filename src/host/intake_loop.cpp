#include "host/intake_loop.h"

#include "host/messages.h"
#include "host/protocol.h"

namespace quillon {

bool is_shutdown_message(const json::Value& value) {
  const json::Value* type = value.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "shutdown";
}

json::Value processing_error_status(const json::Value& value, std::string_view what) {
  const json::Value* contract = value.is_object() ? value.find("contract") : nullptr;
  const std::string subject = contract != nullptr && contract->is_string()
                                  ? "Signal for " + contract->as_string()
                                  : std::string("Signal");
  return status_message(status_kind::SIGNAL_NOT_HANDLED,
                        subject + " not handled: " + std::string(what),
                        contract != nullptr && contract->is_string() ? contract->as_string() : "");
}

std::optional<json::Value> failed_outcome(const json::Value& value, std::string_view code) {
  const json::Value* id = value.is_object() ? value.find("id") : nullptr;
  if (id == nullptr) return std::nullopt;
  SignalOutcome outcome;
  outcome.id = *id;
  outcome.result = "failed";
  outcome.code = code;
  if (const json::Value* c = value.find("contract"); c != nullptr && c->is_string()) {
    outcome.contract = c->as_string();
  }
  return outcome_message(outcome);
}

namespace {

// The host's lines of a processing error: the status line unless the handler wrote its own, then
// the signal's outcome. Nothing of it may end the loop.
void tell_host(Output& output, const json::Value& value, std::string_view what,
               const StatusKind* reported) {
  try {
    if (reported == nullptr) output.emit(processing_error_status(value, what));
    if (output.protocol() < PROTOCOL_V2) return;
    const StatusKind& kind = reported != nullptr ? *reported : status_kind::SIGNAL_NOT_HANDLED;
    if (std::optional<json::Value> line = failed_outcome(value, kind.code)) output.emit(*line);
  } catch (const std::exception&) {
  }
}

}  // namespace

IntakeEnd run_intake_loop(const LineSource& lines, Output& output, const SignalHandler& handle) {
  while (std::optional<std::string> line = lines()) {
    json::Value value;
    try {
      value = json::parse(*line);
    } catch (const json::ParseError& e) {
      output.log(std::string("Bad JSON on stdin: ") + e.what());
      continue;
    }
    if (is_shutdown_message(value)) return IntakeEnd::Shutdown;
    // The protocol version was fixed by the first line, read at start-up.
    if (is_hello(value)) {
      output.log("Hello ignored: only the first line chooses the protocol version");
      continue;
    }
    try {
      handle(value);
    } catch (const ReportedFailure& e) {
      output.log(std::string("Error processing signal: ") + e.what());
      tell_host(output, value, e.what(), &e.kind());
    } catch (const std::exception& e) {
      output.log(std::string("Error processing signal: ") + e.what());
      tell_host(output, value, e.what(), nullptr);
    } catch (...) {
      output.log("Error processing signal: unknown failure");
      tell_host(output, value, "unknown failure", nullptr);
    }
  }
  return IntakeEnd::EndOfInput;
}

}  // namespace quillon
