#include "host/intake_loop.h"

#include <deque>
#include <map>
#include <string>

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

namespace {

// The contract a value names as text; empty when it names none.
std::string contract_of(const json::Value& value) {
  const json::Value* contract = value.is_object() ? value.find("contract") : nullptr;
  return contract != nullptr && contract->is_string() ? contract->as_string() : std::string();
}

void handle_one(Output& output, const SignalHandler& handle, const json::Value& value) {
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

}  // namespace

IntakeEnd run_intake_loop(const LineSource& lines, Output& output, const SignalHandler& handle,
                          const WaitingLines& waiting) {
  struct Pending {
    json::Value value;
    std::string contract;
  };
  std::deque<Pending> pending;
  std::map<std::string, std::size_t> later;    // waiting signals per contract
  std::map<std::string, std::size_t> skipped;  // skipped since the last one acted on
  bool shutdown = false;
  // Parses a line into the queue; false for the shutdown message (nothing after it is taken).
  const auto take = [&](const std::string& line) {
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const json::ParseError& e) {
      output.log(std::string("Bad JSON on stdin: ") + e.what());
      return true;
    }
    if (is_shutdown_message(value)) {
      shutdown = true;
      return false;
    }
    std::string contract = contract_of(value);
    if (!contract.empty()) ++later[contract];
    pending.push_back({std::move(value), std::move(contract)});
    return true;
  };
  for (;;) {
    if (pending.empty()) {
      if (shutdown) return IntakeEnd::Shutdown;
      std::optional<std::string> line = lines();
      if (!line) return IntakeEnd::EndOfInput;
      take(*line);
      continue;
    }
    // What waits behind joins the queue, so that a newer target can supersede an older one.
    if (waiting.next) {
      while (!shutdown && pending.size() < MAX_WAITING_SIGNALS) {
        std::optional<std::string> line = waiting.next();
        if (!line) break;
        take(*line);
      }
      if (waiting.stopped && waiting.stopped()) {
        lines();  // ends the input the usual way (its diagnostic says why)
        return IntakeEnd::EndOfInput;
      }
    }
    Pending next = std::move(pending.front());
    pending.pop_front();
    if (!next.contract.empty()) {
      const std::size_t behind = --later[next.contract];
      if (behind > 0) {
        ++skipped[next.contract];
        output.log("Skipping signal for " + next.contract + ": a newer signal for " +
                   next.contract + " waits behind it");
        continue;
      }
      if (const std::size_t n = skipped[next.contract]; n > 0) {
        skipped[next.contract] = 0;
        output.emit(status_message("blocked", "Skipped " + std::to_string(n) + " older signal" +
                                                  (n == 1 ? "" : "s") + " for " + next.contract +
                                                  ": a newer one waited behind them"));
      }
    }
    handle_one(output, handle, next.value);
  }
}

}  // namespace quillon
