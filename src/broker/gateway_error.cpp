// Classes of gateway error reports (see gateway_error.h).
#include "broker/gateway_error.h"

namespace quillon {

GatewayErrorClass classify_gateway_error(int code) {
  switch (code) {
    case 2104:
    case 2106:
    case 2158:
    case 2119:
      return GatewayErrorClass::Info;
    case 1100:
    case 1300:
    case 2110:
      return GatewayErrorClass::ConnectivityError;
    // An unlisted code, such as 326, counts as an error; a further notice code needs its own case
    // above, or its line reads ERROR.
    default:
      return GatewayErrorClass::Error;
  }
}

std::string gateway_error_log_line(GatewayErrorClass cls, long long req_id, int code,
                                   std::string_view text) {
  // Only notices drop the request ID. Code 1100 with request ID -1 takes the form below, "ERROR
  // reqId=-1 code=1100: ...", as connectivity errors share it.
  if (cls == GatewayErrorClass::Info) {
    return "INFO " + std::to_string(code) + ": " + std::string(text);
  }
  return "ERROR reqId=" + std::to_string(req_id) + " code=" + std::to_string(code) + ": " +
         std::string(text);
}

std::string gateway_error_status_message(int code, std::string_view text) {
  return "IB error " + std::to_string(code) + ": " + std::string(text);
}

}  // namespace quillon
