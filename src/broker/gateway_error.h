// How the bridge treats a gateway error report, by its code: informational notices (farm
// connections), connectivity errors that the host must see at once, and everything else, which
// is only logged. Pure; no code changes any session state.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

enum class GatewayErrorClass {
  Info,               // 2104, 2106, 2158, 2119: "INFO {code}: {text}"
  ConnectivityError,  // 1100, 1300, 2110: the ERROR line plus a direct "error" status
  Error,              // every other code: the ERROR line only
};

GatewayErrorClass classify_gateway_error(int code);

// The diagnostic line for a report of the given class (without the "[quillon] " prefix).
std::string gateway_error_log_line(GatewayErrorClass cls, long long req_id, int code,
                                   std::string_view text);

// The message of the direct status that a connectivity error sends: "IB error {code}: {text}".
std::string gateway_error_status_message(int code, std::string_view text);

}  // namespace quillon
