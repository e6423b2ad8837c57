/*
 * Remembers the last status and message and queues the line under the same lock, so the memory and
 * the order of the lines agree.
 */
#include "host/status_memory.h"

#include "host/messages.h"

namespace quillon {

void StatusMemory::emit(const StatusKind& kind, std::string_view message) {
  const std::string_view status = kind.status;
  std::lock_guard guard(_lock);
  // Before the first line both members are empty optionals, which equal no text, so even an empty
  // message is written then.
  if (_last_status == status && _last_validation_summary == message) return;
  _last_status = std::string(status);
  _last_validation_summary = std::string(message);
  _out.emit(status_message(kind, message));
}

void StatusMemory::refused(const StatusKind& kind, std::string_view message,
                           std::string_view contract) {
  std::lock_guard guard(_lock);
  _last_status = std::string(kind.status);
  _last_validation_summary = std::string(message);
  _out.emit(status_message(kind, message, contract));
}

std::optional<std::string> StatusMemory::last_status() const {
  std::lock_guard guard(_lock);
  return _last_status;
}

}  // namespace quillon
