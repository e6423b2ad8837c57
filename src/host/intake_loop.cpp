#include "host/intake_loop.h"

#include "host/messages.h"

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
  return status_message("error", subject + " not handled: " + std::string(what));
}

namespace {

// The host's line of a processing error. Nothing of it may end the loop.
void tell_host(Output& output, const json::Value& value, std::string_view what) {
  try {
    output.emit(processing_error_status(value, what));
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
    try {
      handle(value);
    } catch (const ReportedFailure& e) {
      output.log(std::string("Error processing signal: ") + e.what());
    } catch (const std::exception& e) {
      output.log(std::string("Error processing signal: ") + e.what());
      tell_host(output, value, e.what());
    } catch (...) {
      output.log("Error processing signal: unknown failure");
      tell_host(output, value, "unknown failure");
    }
  }
  return IntakeEnd::EndOfInput;
}

}  // namespace quillon
