// Construction and destruction of QuillonApp, and the body of the reader thread.
#include "broker/quillon_app.h"

namespace quillon {

QuillonApp::QuillonApp(const Settings& settings, Output& out, Clock& clock)
    : tws::EWrapper(), tws::EClient(this), _settings(settings), _out(out), _clock(clock) {}

QuillonApp::~QuillonApp() {
  _stop_watching();
  if (_reader.joinable()) {
    // The message loop returns once the socket is closed; only then may the object go away.
    if (!_reader_done.is_set()) disconnect();
    _reader.join();
  }
}

void QuillonApp::_reader_main() {
  run();
  _reader_done.set();
}

}  // namespace quillon
