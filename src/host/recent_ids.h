// The execution IDs a component must remember, for as long as the gateway can still report them:
// IB lists a day's executions only (a TWS trade log at most a week) and repeats a report within
// that time, so an ID older than EXEC_ID_WINDOW is forgotten and memory holds about a week of
// fills however long the process runs. Each ID carries one flag (the ledger: its commission was
// counted) and one instant of its owner's (the ledger: the execution's own time, which names the
// month it counts in). The window runs from when the ID came, not from that instant: arrival is
// what the gateway's repeats follow, it only moves forward (so the oldest is always first), and an
// execution time read wrong or hours off in a zone cannot make an ID forgotten while its reports
// still come. Pure, no lock: its owner guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "host/clock.h"

namespace quillon {

// A week and a day: the longest a gateway lists an execution, with a day to spare.
inline constexpr std::chrono::hours EXEC_ID_WINDOW{8 * 24};

class RecentIds {
 public:
  explicit RecentIds(std::chrono::microseconds window = EXEC_ID_WINDOW) : _window(window) {}

  // Remembers `id` from `now` on, with the instant `at` (`now` when not given); true when it was
  // not remembered already (a repeat keeps the first `at`). IDs that have passed the window by
  // `now` are forgotten first.
  bool insert(const std::string& id, UtcMicros now, std::optional<UtcMicros> at = std::nullopt);
  bool contains(const std::string& id) const { return _ids.count(id) > 0; }
  // The instant kept with a remembered `id`; nullopt for an ID not remembered.
  std::optional<UtcMicros> at(const std::string& id) const;
  // Sets the flag of a remembered `id`: true when it was not set. False for an ID not remembered.
  bool flag(const std::string& id);
  std::size_t size() const { return _ids.size(); }

 private:
  struct Entry {
    UtcMicros since{};
    UtcMicros at{};
    bool flagged = false;
  };
  using Ids = std::map<std::string, Entry>;
  std::chrono::microseconds _window;
  Ids _ids;
  std::deque<Ids::iterator> _by_age;  // oldest first; map iterators stay valid
};

}  // namespace quillon
