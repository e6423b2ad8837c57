#include "host/output.h"

#include "host/diagnostic_text.h"
#include "host/protocol.h"

namespace quillon {

namespace {

// The key under which a stdout line may be set aside, or empty for a line that is never set
// aside. A tick is superseded only by the next tick of its contract.
std::string replace_key(const json::Value& message) {
  const json::Value* type = message.find("type");
  if (type == nullptr || !type->is_string()) return {};
  const std::string& t = type->as_string();
  if (t == "account" || t == "positions" || t == "validation") return t;
  if (t == "tick") {
    const json::Value* contract = message.find("contract");
    return contract != nullptr && contract->is_string() ? "tick " + contract->as_string() : t;
  }
  return {};
}

}  // namespace

Output::Output(int stdout_fd, int stderr_fd, StreamLimits limits)
    : _writer({{stdout_fd, "stdout"}, {stderr_fd, "stderr", /*quiet=*/true}}, limits,
              [this](std::size_t stream, const BacklogCounts& c) { report_backlog(stream, c); }) {}

void Output::emit(const json::Value& message) {
  const std::optional<std::string> line = write_for_protocol(message, protocol());
  if (!line) return;
  const std::string key = replace_key(message);
  _writer.push(STDOUT, *line,
               key.empty() ? StreamWriter::Kind::Essential : StreamWriter::Kind::Replaceable, key);
}

void Output::emit_then(const json::Value& message, std::function<void()> on_written) {
  std::optional<std::string> line = write_for_protocol(message, protocol());
  if (!line) return on_written();
  _writer.push_then(STDOUT, std::move(*line), std::move(on_written));
}

void Output::notice(std::string_view text) {
  _writer.push(STDOUT, text, StreamWriter::Kind::Essential);
}

void Output::log(std::string_view text) {
  std::string line = "[quillon] ";
  // One line whatever it quotes: diagnostic_text escapes line breaks with the other controls.
  line += diagnostic_text(text);
  _writer.push(STDERR, line, StreamWriter::Kind::Droppable);
}

bool Output::flush(std::chrono::milliseconds limit) {
  return _writer.flush_until(std::chrono::steady_clock::now() + limit);
}

void Output::report_backlog(std::size_t stream, const BacklogCounts& counts) {
  std::string text = stream == STDOUT ? "stdout" : "stderr";
  text += " was not read for a while: ";
  text += std::to_string(counts.replaced) + " line(s) replaced by a newer one of their kind, ";
  text += std::to_string(counts.dropped) + " line(s) dropped";
  log(text);
}

}  // namespace quillon
