// The text of a diagnostic line as it goes to stderr: valid UTF-8 that a terminal shows as text.
// Diagnostics quote what others sent (a gateway's error text, a host's bad input), which may hold
// invalid bytes or terminal control sequences. Pure function, no I/O, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// `text` with every maximal ill-formed UTF-8 subpart, and every surrogate's three-byte form,
// replaced by one U+FFFD, and every control character but tab written as an escape: C0 controls
// and DEL as "\x1b", C1 controls as "\u009b". Everything else, backslashes included, stays as
// it is.
std::string diagnostic_text(std::string_view text);

}  // namespace quillon
