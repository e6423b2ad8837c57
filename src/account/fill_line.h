// The fill line of an execution: one rule for a live execution and for one the journal brings
// back, so that both write the same line and refuse the same values with the same diagnostic.
// Pure; no I/O, no state, thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/messages.h"

namespace quillon {

// An execution as the gateway reported it (the strings are borrowed for the call).
struct ExecutionFacts {
  std::string_view symbol;
  std::string_view side;  // "BOT" or "SLD"
  double shares = 0.0;
  double price = 0.0;
  long order_id = 0;
  std::string_view exec_id;
};

// The fill line of `execution`, stamped with `now` (when it is reported, as for every fill line).
// A share count or price that is not a number would mislead the host: nullopt, and `diagnostic`
// says which ("Fill of order 17 (L1) not reported: shares 2, price nan").
std::optional<FillReport> fill_report(const ExecutionFacts& execution, UtcMicros now,
                                      std::string& diagnostic);

}  // namespace quillon
