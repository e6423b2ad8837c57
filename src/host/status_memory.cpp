#include "host/status_memory.h"

#include "host/messages.h"

namespace quillon {

void StatusMemory::emit(std::string_view status, std::string_view message) {
  std::lock_guard guard(_lock);
  if (_last_status == status && _last_validation_summary == message) return;
  _last_status = std::string(status);
  _last_validation_summary = std::string(message);
  _out.emit(status_message(status, message));
}

void StatusMemory::refused(std::string_view status, std::string_view message) {
  std::lock_guard guard(_lock);
  _last_status = std::string(status);
  _last_validation_summary = std::string(message);
  _out.emit(status_message(status, message));
}

std::optional<std::string> StatusMemory::last_status() const {
  std::lock_guard guard(_lock);
  return _last_status;
}

}  // namespace quillon
