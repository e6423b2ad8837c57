// Order-ID allocation: IDs are handed out one after another from the gateway's next valid ID and
// never twice in one process. A nextValidId above the next ID moves allocation up; one below it is
// refused, since reusing the ID of a live order would modify that order rather than place a new
// one. For the same reason every order of this client that the gateway lists moves allocation
// above its ID: a new process, or a gateway restarted without its count, may be told a next valid
// ID below exits still working. An ID the TWS API cannot carry (at or below 0, past its 32-bit
// order ID) is never handed out. Not thread-safe: the gateway session keeps one under its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quillon {

// The largest order ID the TWS API carries (a signed 32-bit field).
inline constexpr long MAX_ORDER_ID = 2147483647;

// An order ID that cannot be sent: a processing error of the signal that asked for it.
class OrderIdError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OrderIds {
 public:
  // A nextValidId from the gateway. Returns the next ID that allocation keeps when the gateway's
  // value is below it (the value is then ignored), nullopt when the value was taken.
  std::optional<long> on_next_valid_id(long id);

  // An order of this client that the gateway lists (openOrder): the next ID is moved above it.
  // Returns the next ID it replaced when it moved allocation up, nullopt when `id` was already
  // below it, or when no ID has arrived yet (the next is then above `id`, and a lower nextValidId
  // is refused as ever). IDs the TWS API cannot carry are no order of this client and are ignored.
  std::optional<long> on_listed_order(long id);

  // Takes `count` consecutive IDs and returns the first; all or none. Throws OrderIdError when no
  // ID has arrived yet or when one of them would be <= 0 or > MAX_ORDER_ID; nothing is taken then.
  long take(int count = 1);

 private:
  std::optional<std::int64_t> _next;
};

}  // namespace quillon
