#include "host/intake_loop.h"

#include <deque>
#include <map>
#include <string>

#include "host/line_reader.h"
#include "host/messages.h"
#include "host/protocol.h"

namespace quillon {

bool is_shutdown_message(const json::Value& value) {
  // find gives nullptr for a value that is no object, so a list or a number is simply not a
  // shutdown.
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
    tell_host(output, value, e.what(), &e.kind());
  } catch (const std::exception& e) {
    output.log(std::string("Error processing signal: ") + e.what());
    tell_host(output, value, e.what(), nullptr);
  } catch (...) {
    output.log("Error processing signal: unknown failure");
    tell_host(output, value, "unknown failure", nullptr);
  }
}

// The outcome of a signal skipped for a newer one (protocol version 2), when it carries an `id`:
// the protocol promises every signal with an id one outcome, and this one gets no other. Its text
// is parsed again only then, so that a version 1 host's flood costs no second parse.
void tell_superseded(Output& output, const std::string& line, const std::string& contract) {
  if (output.protocol() < PROTOCOL_V2) return;
  try {
    const json::Value value = json::parse(line);
    const json::Value* id = value.find("id");
    if (id == nullptr) return;
    SignalOutcome outcome;
    outcome.id = *id;
    outcome.result = "superseded";
    outcome.code = status_kind::SIGNALS_SUPERSEDED.code;
    outcome.contract = contract;
    output.emit(outcome_message(outcome));
  } catch (const std::exception&) {  // a host that closed stdout still has its signals handled
  }
}

}  // namespace

IntakeEnd run_intake_loop(const LineSource& lines, Output& output, const SignalHandler& handle,
                          const WaitingLines& waiting) {
  // A line taken in, in its place: a value to handle (kept as its text, so that what waits costs
  // no more memory than its bytes), or the diagnostic of a line that gave none, told when its turn
  // comes so that the host's lines keep the order of its input.
  struct Pending {
    std::string line;      // the value's text; empty for a diagnostic
    std::string contract;  // the text "contract" of the value; empty when it names none
    std::string diagnostic;
  };
  std::deque<Pending> pending;
  std::size_t pending_bytes = 0;
  std::map<std::string, std::size_t> later;    // signals per contract in `pending`
  std::map<std::string, std::size_t> skipped;  // skipped since the last one acted on
  bool shutdown = false;
  const auto cost = [](const Pending& p) {
    return sizeof(Pending) + p.line.size() + p.contract.size() + p.diagnostic.size();
  };
  const auto queue = [&](Pending p) {
    pending_bytes += cost(p);
    pending.push_back(std::move(p));
  };
  // Queues a line; after the shutdown message nothing more is taken.
  const auto take = [&](std::string line) {
    if (line.empty()) {  // a dropped over-long line, in its place
      queue({{}, {}, overlong_line_message()});
      return;
    }
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const json::ParseError& e) {
      queue({{}, {}, std::string("Bad JSON on stdin: ") + e.what()});
      return;
    }
    if (is_shutdown_message(value)) {
      shutdown = true;
      return;
    }
    // The protocol version was fixed by the first line, read at start-up.
    if (is_hello(value)) {
      queue({{}, {}, "Hello ignored: only the first line chooses the protocol version"});
      return;
    }
    std::string contract = contract_of(value);
    if (!contract.empty()) ++later[contract];
    queue({std::move(line), std::move(contract), {}});
  };
  for (;;) {
    if (pending.empty()) {
      if (shutdown) return IntakeEnd::Shutdown;
      std::optional<std::string> line = lines();
      if (!line) return IntakeEnd::EndOfInput;
      take(std::move(*line));
    }
    // Only what has already arrived joins the queue (nothing is waited for), so that a newer
    // target can supersede an older one; past MAX_WAITING_BYTES the rest waits in the pipe.
    if (waiting.next) {
      while (!shutdown && pending_bytes < MAX_WAITING_BYTES) {
        std::optional<std::string> line = waiting.next();
        if (!line) break;
        take(std::move(*line));
      }
      if (waiting.stopped && waiting.stopped()) {
        lines();  // ends the input the usual way (its diagnostic says why)
        return IntakeEnd::EndOfInput;
      }
    }
    if (pending.empty()) continue;  // the shutdown message came alone
    Pending next = std::move(pending.front());
    pending.pop_front();
    pending_bytes -= cost(next);
    if (next.line.empty()) {
      output.log(next.diagnostic);
      continue;
    }
    if (!next.contract.empty()) {
      const auto behind = later.find(next.contract);
      if (--behind->second > 0) {
        ++skipped[next.contract];
        tell_superseded(output, next.line, next.contract);
        output.log("Skipping signal for " + next.contract + ": a newer signal for " +
                   next.contract + " waits behind it");
        continue;
      }
      later.erase(behind);
      if (const auto n = skipped.find(next.contract); n != skipped.end()) {
        const std::string status =
            waiting.last_status ? waiting.last_status().value_or("connected") : "connected";
        const std::size_t count = n->second;
        skipped.erase(n);
        try {  // a host that closed stdout still has its signals handled
          output.emit(status_message(StatusKind{status, status_kind::SIGNALS_SUPERSEDED.code},
                                     skipped_signals_message(next.contract, count), next.contract));
        } catch (const std::exception&) {
        }
      }
    }
    handle_one(output, handle, json::parse(next.line));
  }
}

std::string skipped_signals_message(const std::string& contract, std::size_t n) {
  return "Skipped " + std::to_string(n) + " older signal" + (n == 1 ? "" : "s") + " for " +
         contract + ": a newer one waited behind " + (n == 1 ? "it" : "them");
}

}  // namespace quillon
