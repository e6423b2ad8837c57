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
  // Writes the line of a signal refused while trading pauses (not connected, IB's link lost,
  // positions not known) every time, and remembers it: the next status through here is then
  // written whatever the pair before the refusal was, so that the host reads "running" again
  // once signals are taken again.
  void refused(const StatusKind& kind, std::string_view message, std::string_view contract = {});
  // The status value of the last pair written through here (nullopt before the first).
  std::optional<std::string> last_status() const;

 private:
  Output& _out;
  mutable std::mutex _lock;
  // The last pair written through here; under `_lock`.
  std::optional<std::string> _last_status;
  std::optional<std::string> _last_validation_summary;
};

}  // namespace quillon
