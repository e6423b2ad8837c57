// The diagnostic of a refused request (see refused_request.h).
#include "broker/refused_request.h"

#include "broker/gateway_error.h"

namespace quillon {

bool log_refused(Output& out, long id, const tws::RequestOutcome& outcome) {
  if (outcome.sent()) return true;
  out.log(
      gateway_error_log_line(classify_gateway_error(outcome.code), id, outcome.code, outcome.text));
  return false;
}

}  // namespace quillon
