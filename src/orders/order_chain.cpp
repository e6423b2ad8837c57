// Sending a bracket's chain (see order_chain.h).
#include "orders/order_chain.h"

namespace quillon {

ChainOutcome send_chain(std::size_t count,
                        const std::function<std::optional<std::string>(std::size_t)>& send) {
  for (std::size_t i = 0; i < count; ++i) {
    try {
      if (std::optional<std::string> why = send(i)) return {i, *why, nullptr};
    } catch (const std::exception& e) {
      return {i, std::string("placeOrder failed: ") + e.what(), std::current_exception()};
    }
  }
  return {count, "", nullptr};
}

std::string bracket_cut_message(const std::string& symbol, const long (&ids)[3], std::size_t failed,
                                const std::string& why) {
  static const char* const names[3] = {"entry", "stop", "end-of-day exit"};
  std::string text = "Bracket for " + symbol + " cut short:";
  for (std::size_t i = 0; i < 3; ++i) {
    text += std::string(i == 0 ? " " : ", ") + names[i] + " " + std::to_string(ids[i]);
    if (i < failed) {
      text += " sent";
    } else {
      text += " not sent";
      if (i == failed) text += " (" + why + ")";
    }
  }
  // The last order carries the transmit flag; with it missing the gateway holds the others.
  return text + "; nothing was transmitted";
}

}  // namespace quillon
