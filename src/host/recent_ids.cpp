#include "host/recent_ids.h"

namespace quillon {

bool RecentIds::insert(const std::string& id, UtcMicros now, std::optional<UtcMicros> at) {
  // A clock set back leaves the order of _by_age as it was: an ID then lives a little longer.
  while (!_by_age.empty() && now - _by_age.front()->second.since > _window) {
    _ids.erase(_by_age.front());
    _by_age.pop_front();
  }
  const auto [it, inserted] = _ids.try_emplace(id, Entry{now, at.value_or(now), false});
  if (inserted) _by_age.push_back(it);
  return inserted;
}

std::optional<UtcMicros> RecentIds::at(const std::string& id) const {
  const auto it = _ids.find(id);
  if (it == _ids.end()) return std::nullopt;
  return it->second.at;
}

bool RecentIds::flag(const std::string& id) {
  const auto it = _ids.find(id);
  if (it == _ids.end() || it->second.flagged) return false;
  it->second.flagged = true;
  return true;
}

}  // namespace quillon
