#include "host/intake_loop.h"

namespace quillon {

bool is_shutdown_message(const json::Value& value) {
  const json::Value* type = value.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "shutdown";
}

IntakeEnd run_intake_loop(const LineSource& lines, Output& output, const SignalHandler& handle) {
  while (std::optional<std::string> line = lines()) {
    json::Value value;
    try {
      value = json::parse(*line);
    } catch (const json::ParseError& e) {
      log_quietly(output, std::string("Bad JSON on stdin: ") + e.what());
      continue;
    }
    if (is_shutdown_message(value)) return IntakeEnd::Shutdown;
    try {
      handle(value);
    } catch (const std::exception& e) {
      log_quietly(output, std::string("Error processing signal: ") + e.what());
    } catch (...) {
      log_quietly(output, "Error processing signal: unknown failure");
    }
  }
  return IntakeEnd::EndOfInput;
}

}  // namespace quillon
