// Sending the three orders of a bracket as one chain: the first order that does not go out (our
// client refused it, or placeOrder raised) ends the chain, so that the transmitting last order
// never releases an entry without its stop. Pure apart from the `send` callable; main thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace quillon {

struct ChainOutcome {
  std::size_t failed;         // index of the first order that did not go out; `count` when all did
  std::string why;            // why that order did not go out
  std::exception_ptr raised;  // what `send` raised for it, if it raised
};

// Calls send(0), send(1), ... until one returns a reason (the order did not go out) or raises.
ChainOutcome send_chain(std::size_t count,
                        const std::function<std::optional<std::string>(std::size_t)>& send);

// The one line for a bracket whose chain stopped at `failed` (0 entry, 1 stop, 2 end-of-day exit):
// which orders went out and which did not.
std::string bracket_cut_message(const std::string& symbol, const long (&ids)[3], std::size_t failed,
                                const std::string& why);

}  // namespace quillon
