/*
 * Decides which contracts need their session hours requested and files the answers. due() records
 * the symbol behind each request ID it hands out; on_details() and on_end() look incoming IDs up
 * in that record and pass over unknown ones. hours() returns a copy, so the caller can use it
 * after the lock is released.
 */
#include "broker/session_hours_book.h"

#include "config/instruments.h"

namespace quillon {

std::vector<std::pair<long, std::string>> SessionHoursBook::due(const std::string& today,
                                                                bool new_connection) {
  std::vector<std::pair<long, std::string>> requests;
  std::lock_guard guard(_lock);
  for (std::size_t i = 0; i < _contracts.size(); ++i) {
    const std::string& sym = _contracts[i];
    if (find_contract_spec(sym) == nullptr) continue;
    // Numbered by position in the whole list, so skipped contracts leave gaps: index 2 gets 6002
    // even when index 1 was skipped.
    const long req_id = SESSION_HOURS_REQ_ID_BASE + static_cast<long>(i);
    const bool asked_today = _asked_for[sym] == today;
    const bool unanswered = _answered.count(req_id) == 0 || _hours.count(sym) == 0;
    if (asked_today && !(new_connection && unanswered)) continue;
    _asked_for[sym] = today;
    _requests[req_id] = sym;
    // Drops an earlier answer so that on_end() can report a new request that brings nothing; the
    // old entry in _hours stays readable until details replace it.
    _answered.erase(req_id);
    requests.emplace_back(req_id, sym);
  }
  return requests;
}

bool SessionHoursBook::on_details(long req_id, const tws::ContractSessionDetails& details) {
  std::lock_guard guard(_lock);
  const auto it = _requests.find(req_id);
  if (it == _requests.end()) return false;
  _answered.insert(req_id);
  _hours[it->second] = Hours{details.timeZoneId, details.tradingHours, details.liquidHours};
  return true;
}

std::optional<std::string> SessionHoursBook::on_end(long req_id) {
  std::lock_guard guard(_lock);
  const auto it = _requests.find(req_id);
  if (it == _requests.end() || _answered.count(req_id) != 0) return std::nullopt;
  return "No contract details of " + it->second +
         " came from IB: its end-of-day exits keep the strategy's close";
}

bool SessionHoursBook::has_request(long req_id) const {
  std::lock_guard guard(_lock);
  return _requests.count(req_id) != 0;
}

std::optional<SessionHoursBook::Hours> SessionHoursBook::hours(const std::string& sym) const {
  std::lock_guard guard(_lock);
  const auto it = _hours.find(sym);
  if (it == _hours.end()) return std::nullopt;
  return it->second;
}

}  // namespace quillon
