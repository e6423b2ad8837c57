// The execution IDs a component must remember, for as long as the gateway can still report them:
// IB lists a day's executions only (a TWS trade log at most a week) and repeats a report within
// that time, so an ID older than EXEC_ID_WINDOW is forgotten and memory holds about a week of
// fills however long the process runs. Each ID carries one flag (the ledger: its commission was
// counted). Pure, no lock: its owner guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "host/clock.h"

namespace quillon {

// A week and a day: the longest a gateway lists an execution, with a day to spare.
inline constexpr std::chrono::hours EXEC_ID_WINDOW{8 * 24};

class RecentIds {
 public:
  explicit RecentIds(std::chrono::microseconds window = EXEC_ID_WINDOW) : _window(window) {}

  // Remembers `id` from `now` on; true when it was not remembered already. IDs that have passed
  // the window by `now` are forgotten first.
  bool insert(const std::string& id, UtcMicros now);
  bool contains(const std::string& id) const { return _ids.count(id) > 0; }
  // Sets the flag of a remembered `id`: true when it was not set. False for an ID not remembered.
  bool flag(const std::string& id);
  std::size_t size() const { return _ids.size(); }

 private:
  struct Entry {
    UtcMicros since{};
    bool flagged = false;
  };
  using Ids = std::map<std::string, Entry>;
  std::chrono::microseconds _window;
  Ids _ids;
  std::deque<Ids::iterator> _by_age;  // oldest first; map iterators stay valid
};

}  // namespace quillon
