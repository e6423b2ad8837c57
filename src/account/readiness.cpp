// The readiness gate and the status memory of QuillonApp. _build_validation copies the NLV under
// `_lock` and computes the record without it; _emit_status compares, remembers and queues the
// status line as one step under `_lock` (the line is queued while holding it: `_lock` then the
// output queue mutex), so the host gets status lines in the order they were decided. Both run on
// either thread; no caller holds `_lock`.
#include "account/validation.h"
#include "broker/messages.h"
#include "broker/quillon_app.h"

namespace quillon {

Validation QuillonApp::_build_validation() {
  double nlv = 0.0;
  {
    std::lock_guard guard(_lock);
    nlv = _account_nlv;
  }
  return build_validation(nlv, _settings);
}

void QuillonApp::_emit_validation(const Validation& validation) {
  _emit(validation_message(validation));
}

void QuillonApp::_emit_status(std::string_view status, std::string_view message) {
  std::lock_guard guard(_lock);
  if (_last_status == status && _last_validation_summary == message) return;
  _last_status = std::string(status);
  _last_validation_summary = std::string(message);
  _emit(status_message(status, message));
}

}  // namespace quillon
