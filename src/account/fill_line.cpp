/*
 * Turns one execution into the host's fill message, or refuses it with nullopt and a text in
 * `diagnostic`, which stays untouched on success; it keeps nothing between calls.
 */
#include "account/fill_line.h"

#include <cmath>
#include <cstdint>

#include "account/ledger.h"
#include "account/ledger_format.h"

namespace quillon {

std::optional<FillReport> fill_report(const ExecutionFacts& execution, UtcMicros now,
                                      std::string& diagnostic) {
  // Written as a negated `<` so that a NaN share count is refused too; the bound also keeps the
  // cast to int64 below defined.
  if (!(std::fabs(execution.shares) < POSITION_LIMIT) || !available(execution.price)) {
    diagnostic = "Fill of order " + std::to_string(execution.order_id) + " (" +
                 std::string(execution.exec_id) + ") not reported: shares " +
                 shown(execution.shares) + ", price " + shown(execution.price);
    return std::nullopt;
  }
  FillReport fill;
  fill.ts = fill_timestamp(now);
  fill.contract = execution.symbol;
  fill.side = fill_side(execution.side);
  fill.qty = static_cast<std::int64_t>(execution.shares);
  fill.fill_price = execution.price;
  fill.order_id = execution.order_id;
  fill.exec_id = execution.exec_id;
  return fill;
}

}  // namespace quillon
