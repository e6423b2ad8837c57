// The session hours of each enabled contract, from the gateway's contract details: asked for once
// a day (the New York date) per contract, at connection and when the date moves on, under request
// ID 6000 + the contract's index in CONTRACTS. Kept as IB wrote them (zone, trading and liquid
// hours); the bracket entry reads them (orders/session_close.h).
// Lock: its own mutex `_lock` guards every field; nothing is called while it is held. due() on
// the main thread at start-up and on the watch thread after, on_details/on_end on the reader
// thread, hours() on the main thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tws/contract_details.h"

namespace quillon {

inline constexpr long SESSION_HOURS_REQ_ID_BASE = 6000;

class SessionHoursBook {
 public:
  explicit SessionHoursBook(std::vector<std::string> contracts)
      : _contracts(std::move(contracts)) {}
  SessionHoursBook(const SessionHoursBook&) = delete;
  SessionHoursBook& operator=(const SessionHoursBook&) = delete;

  // The requests to send for the New York date `today` ("YYYYMMDD"): each enabled contract not
  // asked for that day, or, on a new connection, asked and not answered (the old connection's
  // answer will not come). Marks them asked.
  std::vector<std::pair<long, std::string>> due(const std::string& today, bool new_connection);
  // A CONTRACT_DATA: its contract's hours replace the ones kept. False when the request ID is not
  // one of the book's.
  bool on_details(long req_id, const tws::ContractSessionDetails& details);
  // A CONTRACT_DATA_END: the diagnostic when no details came for the request, else nullopt.
  std::optional<std::string> on_end(long req_id);
  bool has_request(long req_id) const;

  struct Hours {
    std::string zone;
    std::string trading;
    std::string liquid;
  };
  // The hours last received for `sym`, if any.
  std::optional<Hours> hours(const std::string& sym) const;

 private:
  const std::vector<std::string> _contracts;
  mutable std::mutex _lock;
  std::map<std::string, std::string> _asked_for;  // symbol -> the day it was last asked for
  std::map<long, std::string> _requests;          // request ID -> symbol
  std::set<long> _answered;                       // requests whose details came
  std::map<std::string, Hours> _hours;
};

}  // namespace quillon
