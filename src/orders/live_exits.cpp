#include "orders/live_exits.h"

#include "orders/protected_change.h"

#include <optional>
#include <utility>

namespace quillon {
namespace {

// The group an exit of ours belongs to: a child of entry `parent_id` in the OCA group our bracket
// entry gives it, or an exit of a protected change (no parent, the group names the change order).
// 0: not one of our exits.
long exit_group(const LiveOrder& o) {
  if (o.parent_id > 0) {
    return o.oca_group == bracket_oca_group(o.symbol, o.parent_id) ? o.parent_id : 0;
  }
  return protected_change_of(o.symbol, o.oca_group);
}

std::string group_name(const std::string& symbol, long group, bool protected_change) {
  return protected_change ? protected_oca_group(symbol, group) : bracket_oca_group(symbol, group);
}

struct Pair {
  std::optional<long> stop;
  std::optional<long> eod;
  int extra = 0;  // exits beyond one stop and one end-of-day order
};

}  // namespace

std::string bracket_oca_group(const std::string& symbol, long entry_id) {
  return "aq_" + symbol + "_" + std::to_string(entry_id);
}

ExitFinding find_live_exits(const std::vector<LiveOrder>& open_orders) {
  // symbol -> parent ID -> the exits seen under it
  std::map<std::string, std::map<long, Pair>> brackets;
  std::set<long> protected_groups;
  for (const LiveOrder& o : open_orders) {
    const long group = exit_group(o);
    if (group == 0) continue;
    if (o.parent_id == 0) protected_groups.insert(group);
    Pair& pair = brackets[o.symbol][group];
    std::optional<long>& slot = o.order_type == "STP" ? pair.stop : pair.eod;
    if (slot && *slot != o.order_id) {
      ++pair.extra;
    } else {
      slot = o.order_id;
    }
  }
  ExitFinding finding;
  for (const auto& [symbol, by_parent] : brackets) {
    if (by_parent.size() > 1) {
      finding.not_adopted[symbol] = std::to_string(by_parent.size()) + " brackets open";
      continue;
    }
    const auto& [parent_id, pair] = *by_parent.begin();
    if (!pair.stop || !pair.eod || pair.extra > 0) {
      const bool protected_change = protected_groups.count(parent_id) > 0;
      finding.not_adopted[symbol] =
          (protected_change ? "the exits of protected change " : "the exits of entry ") +
          std::to_string(parent_id) + " are not one stop and one end-of-day order";
      if (pair.extra == 0) {
        finding.incomplete[symbol] = {parent_id, pair.stop.value_or(0), pair.eod.value_or(0),
                                      group_name(symbol, parent_id, protected_change)};
      }
      continue;
    }
    finding.adopted[symbol] = {
        parent_id, *pair.stop, *pair.eod,
        group_name(symbol, parent_id, protected_groups.count(parent_id) > 0)};
  }
  for (const LiveOrder& o : open_orders) {
    auto adopted = finding.adopted.find(o.symbol);
    const bool in_pair =
        adopted != finding.adopted.end() &&
        (o.order_id == adopted->second.stop_id || o.order_id == adopted->second.eod_id);
    if (!in_pair) finding.unaccounted.insert(o.symbol);
  }
  return finding;
}

std::string missing_exit_text(const LiveExits& live, long stop_id, long eod_id) {
  // Text needs both facts: the exit is absent from the live bracket (0) and its ID was recorded.
  // If both are missing, only the stop is named.
  if (live.stop_id == 0 && stop_id != 0) {
    return "stop " + std::to_string(stop_id) + " is no longer open";
  }
  if (live.eod_id == 0 && eod_id != 0) {
    return "end-of-day exit " + std::to_string(eod_id) + " is no longer open";
  }
  return "";
}

}  // namespace quillon
