// The status memory: the host's `status` line is written only when (status, message) differs from
// the last pair written through here. Called by the reader, main and watch threads; its own mutex
// guards the pair, and the line is queued while holding it (this lock, then the output queue's,
// the one nesting allowed), so that the host reads status lines in the order they were decided.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/output.h"
#include "host/status_kinds.h"

namespace quillon {

class StatusMemory {
 public:
  explicit StatusMemory(Output& out) : _out(out) {}
  StatusMemory(const StatusMemory&) = delete;
  StatusMemory& operator=(const StatusMemory&) = delete;

  // Writes the status line of `kind` unless (status, message) equals the last pair written
  // through here.
  void emit(const StatusKind& kind, std::string_view message);

 private:
  Output& _out;
  std::mutex _lock;
  // The last pair written through here; under `_lock`.
  std::optional<std::string> _last_status;
  std::optional<std::string> _last_validation_summary;
};

}  // namespace quillon
