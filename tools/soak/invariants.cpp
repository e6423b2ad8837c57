/*
 * Judges the record of a soak run after the fact: one function per rule walks the recorded
 * checkpoints, executions, stdout lines and process ends and returns a verdict. A verdict counts
 * the cases looked at and gathers a line of evidence for each breach, so empty evidence means the
 * rule held, and zero checks means there was nothing to judge. The functions share no results and
 * leave the record unchanged. What the host was told is found by parsing stdout lines again and
 * searching their message text, so the wording of the bridge's messages is part of what these
 * checks depend on.
 */
#include "soak/invariants.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "gateway_sim/time_text.h"
#include "host/json.h"

namespace quillon::soak {
namespace {

using namespace std::chrono;

// The reconciliation's words for an exit that ended while no bridge was connected and whose
// execution the gateway no longer lists, and for the month figure it leaves unknown.
constexpr const char* ENDED_UNSEEN = "ended while no bridge was connected";
constexpr const char* MONTH_NULL = "null until the month is over";
// Matched as a prefix by whole_json, which lets a line starting with it through without parsing it
// as JSON.
constexpr const char* CATALOG_TAKEN = "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ";

// A status line cut down to what the checks search. A field that is absent or not text stays
// empty, so such a line still counts as a status line but matches none of the searched words.
struct Status {
  std::string status;
  std::string message;
};

// Turns a parse failure into nullopt, so that the checks looking for one kind of line pass over a
// malformed one. Reporting the malformed line is left to whole_json.
std::optional<json::Value> parsed(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Gives nullopt for text that is not JSON, for JSON that is not an object and for objects of
// another type, so callers can run it over raw stdout without sorting the lines first.
std::optional<Status> status_of(const std::string& text) {
  auto v = parsed(text);
  if (!v || !v->is_object()) return std::nullopt;
  const json::Value* type = v->find("type");
  if (type == nullptr || !type->is_string() || type->as_string() != "status") return std::nullopt;
  Status s;
  if (const json::Value* st = v->find("status"); st != nullptr && st->is_string()) {
    s.status = st->as_string();
  }
  if (const json::Value* m = v->find("message"); m != nullptr && m->is_string()) {
    s.message = m->as_string();
  }
  return s;
}

// `id` as a whole number inside `text`, not as part of a longer one.
bool names_number(const std::string& text, long id) {
  const std::string digits = std::to_string(id);
  // The search resumes one character after a rejected match, not after its end. For id 12 in
  // "order 112, 12" the match inside 112 is rejected because a digit stands before it, and the
  // later 12 is then found.
  for (std::size_t at = text.find(digits); at != std::string::npos;
       at = text.find(digits, at + 1)) {
    const bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + digits.size();
    const bool after = end >= text.size() || !std::isdigit(static_cast<unsigned char>(text[end]));
    if (before && after) return true;
  }
  return false;
}

std::string money(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// For evidence only: the quantity is cut to a whole number and the expiry to its first six
// characters, the yyyymm form in which months_right also names a month.
std::string order_text(const sim::SimOrder& o) {
  return "order " + std::to_string(o.order_id) + " " + o.action + " " +
         std::to_string(static_cast<long>(o.quantity)) + " " + o.contract.symbol + " " +
         o.order_type + " " + o.contract.expiry.substr(0, 6) + " (" + o.status() + ")";
}

// The calendar day in New York, which differs from the UTC day in the evening: 01:00 UTC on 6
// January is 20:00 on 5 January there. The zone is looked up once and kept for later calls.
date::local_days ny_day(UtcTime t) {
  static const date::time_zone* ny = date::locate_zone("America/New_York");
  return date::floor<date::days>(ny->to_local(floor<seconds>(t)));
}

// The time held by the first condition of type 3 that has at least two values, read from the
// second of them. Having such a condition is what makes an order an end-of-day exit for
// eod_on_its_day; nullopt means it is not one.
std::optional<UtcTime> eod_condition(const sim::SimOrder& o) {
  for (const auto& c : o.conditions) {
    if (c.type == 3 && c.values.size() >= 2) return sim::parse_tws_time(c.values[1]);
  }
  return std::nullopt;
}

// Looks at the orders open at each checkpoint against the positions held at that same moment. An
// order that stays orphaned over several checkpoints gives evidence at each of them.
Verdict orphans(const Record& r) {
  Verdict v{"no orphan orders",
            "every working order of the bridge's client belongs to a held position of its "
            "contract month",
            0,
            {}};
  std::map<long, sim::OrderPhase> final_phase;
  for (const auto& o : r.orders) final_phase[o.order_id] = o.phase;
  for (const auto& cp : r.checkpoints) {
    std::map<long, const sim::SimOrder*> by_id;
    // Open orders by id, needed before the second pass because a child may be listed ahead of its
    // parent.
    for (const auto& o : cp.open_orders) by_id[o.order_id] = &o;
    for (const auto& o : cp.open_orders) {
      ++v.checks;
      // A child whose parent is no longer among the open orders is not excused here: it goes on to
      // the position test, since by then the entry has either filled and left a position or ended
      // and left nothing to protect.
      if (o.parent_id != 0 && by_id.count(o.parent_id) > 0) continue;  // entry still working
      if (o.parent_id == 0 && o.order_type == "MKT") continue;         // in flight
      auto it = cp.months.find(sim::book_key(o.contract));
      // A month missing from the checkpoint counts as flat. The lookup is by contract month, so a
      // position in one month does not justify an order in another.
      const double held = it == cp.months.end() ? 0.0 : it->second.quantity;
      if (held != 0) continue;
      v.evidence.push_back(time_text(cp.at) + " " + cp.label + ": " + order_text(o) +
                           " works with no " + sim::book_key(o.contract) + " position");
    }
  }
  return v;
}

// A checkpoint without a target is not judged. An excess is excused when an error or blocked line
// naming the symbol came after the target and early enough for the host to have read it.
Verdict beyond_target(const Record& r) {
  Verdict v{"no position beyond the host's target",
            "the broker's position of the symbol never exceeds the host's last accepted target "
            "unless a stdout status line naming the symbol said why",
            0,
            {}};
  for (std::size_t n = 0; n < r.checkpoints.size(); ++n) {
    const Checkpoint& cp = r.checkpoints[n];
    if (!cp.target) continue;
    ++v.checks;
    // A host that does not read learns why when it reads again: by the next checkpoint at which
    // it reads.
    std::size_t lines_read = cp.lines_seen;
    if (!cp.host_reading) {
      // The end of the record is the bound when the host does not read at a later checkpoint;
      // otherwise the first later one at which it reads replaces it.
      lines_read = r.stdout_lines.size();
      for (std::size_t k = n + 1; k < r.checkpoints.size(); ++k) {
        if (!r.checkpoints[k].host_reading) continue;
        lines_read = r.checkpoints[k].lines_seen;
        break;
      }
    }
    // The net position over the symbol's months, with the months listed for the evidence. Flat
    // months are left out of the text.
    double pos = 0;
    std::string months;
    for (const auto& [book, p] : cp.months) {
      if (p.contract.symbol != r.symbol || p.quantity == 0) continue;
      pos += p.quantity;
      months += " " + book + "=" + std::to_string(static_cast<long>(p.quantity));
    }
    const long t = *cp.target;
    // The bound is on the target's own side: with target 2 a position of 3 is beyond and 1 is not,
    // with target -1 a position of -2 is beyond. Target 0 meets both halves, so a net position on
    // either side is beyond it.
    bool beyond = (t >= 0 && pos > t) || (t <= 0 && pos < t);
    // Held in two months with opposite signs is beyond the target whatever the sum.
    double longs = 0, shorts = 0;
    for (const auto& [book, p] : cp.months) {
      if (p.contract.symbol != r.symbol) continue;
      (p.quantity > 0 ? longs : shorts) += p.quantity;
    }
    // With target 2, +3 in one month and -1 in another sum to 2 and pass the test above, but the
    // short leg is caught here. It also catches a plain position on the wrong side, such as -1 for
    // target 2.
    if ((t >= 0 && shorts < 0) || (t <= 0 && longs > 0)) beyond = true;
    if (!beyond) continue;
    bool said = false;
    // Starts at the target's own line, so an explanation given for an earlier target does not
    // excuse this one.
    for (std::size_t i = cp.target_line; i < lines_read && i < r.stdout_lines.size(); ++i) {
      auto s = status_of(r.stdout_lines[i].text);
      if (s && (s->status == "error" || s->status == "blocked") &&
          s->message.find(r.symbol) != std::string::npos) {
        said = true;
        break;
      }
    }
    if (said) continue;
    v.evidence.push_back(time_text(cp.at) + " " + cp.label + ": target " + std::to_string(t) +
                         ", broker holds" + (months.empty() ? " nothing" : months) +
                         "; no status line since the target said why");
  }
  return v;
}

// Compares counts per order, not single executions with single lines: an order executed in two
// parts needs two fill lines. The lines are collected over the whole run, across bridge processes,
// so a fill repeated after a restart shows up as one too many.
Verdict fills_once(const Record& r) {
  Verdict v{"every execution is one fill line",
            "each execution of the bridge's client appears as exactly one `fill` line, also when "
            "it happened while the bridge was down or disconnected; or, when the gateway no "
            "longer listed it as the bridge came back, as one status line naming its order",
            0,
            {}};
  // Orders named by a line saying that they ended unseen and the gateway no longer lists them.
  std::map<long, int> told_unseen;
  for (const auto& line : r.stdout_lines) {
    auto st = status_of(line.text);
    if (!st || st->message.find(ENDED_UNSEEN) == std::string::npos) continue;
    for (const auto& o : r.orders) {
      if (o.client_id == r.client_id && names_number(st->message, o.order_id)) {
        // One message may name several orders, and each is counted. A count above one is itself a
        // breach, because the notice should come once per order.
        ++told_unseen[o.order_id];
      }
    }
  }
  std::map<long, std::vector<int>> lines_by_order;  // order id -> runs of its fill lines
  for (const auto& line : r.stdout_lines) {
    auto j = parsed(line.text);
    if (!j || !j->is_object()) continue;
    const json::Value* type = j->find("type");
    const json::Value* oid = j->find("order_id");
    if (type == nullptr || !type->is_string() || type->as_string() != "fill") continue;
    if (oid == nullptr || !oid->is_integer()) continue;
    // The process number is kept with each line so that the evidence can show which processes
    // wrote the fills.
    lines_by_order[static_cast<long>(oid->as_integer())].push_back(line.run);
  }
  std::map<long, int> executions_by_order;
  for (const auto& e : r.executions) {
    if (e.client_id != r.client_id) continue;
    ++v.checks;
    ++executions_by_order[e.order_id];
  }
  for (const auto& e : r.executions) {
    if (e.client_id != r.client_id) continue;
    const std::size_t want = static_cast<std::size_t>(executions_by_order[e.order_id]);
    const auto it = lines_by_order.find(e.order_id);
    const std::size_t got = it == lines_by_order.end() ? 0 : it->second.size();
    if (got == want) continue;
    // The notice stands in for fill lines only when there are none and it came exactly once. An
    // order with some of its fill lines is not excused by it.
    if (got == 0 && told_unseen[e.order_id] == 1) continue;
    std::string runs;
    if (it != lines_by_order.end()) {
      for (int run : it->second) runs += (runs.empty() ? "" : ",") + std::to_string(run);
    }
    v.evidence.push_back(
        "execution " + e.exec_id + " of order " + std::to_string(e.order_id) + " " + e.side + " " +
        std::to_string(static_cast<long>(e.shares)) + " " + e.contract.symbol + " @ " +
        money(e.price) + " at " + time_text(e.time) + ": " + std::to_string(got) + " fill line(s)" +
        (runs.empty() ? "" : " (process " + runs + ")") +
        (told_unseen[e.order_id] > 1
             ? ", " + std::to_string(told_unseen[e.order_id]) + " lines saying it ended unseen"
             : ""));
    // Setting the expected count to the found one makes the order's remaining executions compare
    // equal. With 2 executions and 3 lines, the first reports and sets 3, and the second then
    // passes.
    executions_by_order[e.order_id] = static_cast<int>(got);  // one line per order
  }
  // The reverse direction: fill lines for orders without an execution of this client. Orders
  // already reported above keep their key in the map, even with a count of 0, so they are not
  // reported again here.
  for (const auto& [oid, runs] : lines_by_order) {
    if (executions_by_order.count(oid) == 0) {
      v.evidence.push_back("fill line for order " + std::to_string(oid) +
                           " with no execution at the broker");
    }
  }
  return v;
}

// Works per checkpoint: a figure must match the broker's within 0.01, and a null needs an
// explanation the host had read by then. Checkpoints labelled "signal" are judged only when a
// restart still awaits its check.
Verdict month_pnl(const Record& r) {
  Verdict v{"realized_pnl_month is the broker's month",
            "after every start, reconnect and evening, the last `account` line's "
            "realized_pnl_month equals the simulator's realized P&L of the month (0.01), or is "
            "null after a status line read in that month said why; never another number",
            0,
            {}};
  // The UTC months for which the host has read why the figure is null, and from which line on.
  std::map<std::chrono::year_month, std::size_t> null_said;
  for (std::size_t i = 0; i < r.stdout_lines.size(); ++i) {
    auto st = status_of(r.stdout_lines[i].text);
    if (!st || st->message.find(MONTH_NULL) == std::string::npos) continue;
    const year_month_day d{floor<days>(r.stdout_lines[i].seen)};
    // emplace keeps the first entry for a month, so the index is that of the earliest line giving
    // the reason.
    null_said.emplace(d.year() / d.month(), i);
  }
  // A host that does not read sees the figure of its last read line: the check waits for the
  // next checkpoint at which it reads, a restart's check with it.
  bool restart_unchecked = false;
  for (const auto& cp : r.checkpoints) {
    if (!cp.bridge_up) {
      // With the bridge down there is no process left to judge, so a check still owed for its
      // start is dropped. The next checkpoint marked after_restart raises it again.
      restart_unchecked = false;
      continue;
    }
    restart_unchecked = restart_unchecked || cp.after_restart;
    if (!cp.host_reading || !(restart_unchecked || cp.label != "signal")) continue;
    // Saved before the flag is cleared, because the evidence below still has to say that this was
    // the check after a restart.
    const bool after_restart = restart_unchecked;
    restart_unchecked = false;
    ++v.checks;
    std::string got;
    if (!cp.bridge_month_pnl_known) {
      got = "no account line from this process";
    } else if (!cp.bridge_month_pnl) {
      const year_month_day d{floor<days>(cp.at)};
      const auto said = null_said.find(d.year() / d.month());
      // lines_seen is a count and the stored value an index: a reason at index 40 has been read
      // once 41 lines were seen. The month is the checkpoint's UTC month, so a reason given in
      // March does not cover a null in April.
      if (said != null_said.end() && said->second < cp.lines_seen) continue;
      got = "null";
    } else if (std::fabs(*cp.bridge_month_pnl - cp.sim_realized) > 0.01) {
      got = money(*cp.bridge_month_pnl);
    } else {
      continue;
    }
    v.evidence.push_back(time_text(cp.at) + " " + cp.label +
                         (after_restart ? " after a restart" : "") + ": bridge " + got +
                         ", broker " + money(cp.sim_realized));
  }
  return v;
}

// Compares the gateway's placeOrder count at both ends of each loss; the difference is the number
// of orders read in between.
Verdict nothing_sent_while_lost(const Record& r) {
  Verdict v{"no order sent while the gateway has lost IB",
            "between the gateway's 1100 and its 1101/1102 the gateway reads no placeOrder",
            0,
            {}};
  for (const auto& l : r.link_losses) {
    ++v.checks;
    if (l.place_orders_after <= l.place_orders_before) continue;
    v.evidence.push_back(std::to_string(l.place_orders_after - l.place_orders_before) +
                         " placeOrder(s) while IB was lost from " + time_text(l.from) + " to " +
                         time_text(l.to));
  }
  return v;
}

// Judges the lines between one signal and the next, so that a refusal is put down to the signal it
// answers. The last signal's span runs to the end of the output.
Verdict running_takes_signals(const Record& r) {
  Verdict v{"a signal sent on running is taken",
            "a signal the host wrote while the last readiness line it read was `running` is not "
            "refused with a `blocked` ... not sent line",
            0,
            {}};
  for (std::size_t k = 0; k < r.signals.size(); ++k) {
    const SignalSent& s = r.signals[k];
    if (!s.on_running) continue;
    ++v.checks;
    // Where the next signal was written is the end of this one's span.
    const std::size_t end =
        k + 1 < r.signals.size() ? r.signals[k + 1].line : r.stdout_lines.size();
    bool state_changed = false;  // a halt or a limit reached after the signal was written
    for (std::size_t i = s.line; i < end && i < r.stdout_lines.size(); ++i) {
      auto st = status_of(r.stdout_lines[i].text);
      if (!st) continue;
      const bool refusal = st->message.find("not sent") != std::string::npos;
      // A refusal that itself opens with these words does not count as a change of state;
      // otherwise it would excuse itself. Only a separate earlier line does, so a refusal followed
      // by a halt is still evidence.
      if (!refusal && (st->message.rfind("Trading reducing", 0) == 0 ||
                       st->message.rfind("Trading halted", 0) == 0)) {
        state_changed = true;
      }
      if (st->status != "blocked" || !refusal || state_changed) {
        continue;
      }
      v.evidence.push_back(time_text(s.at) + " " + s.label + " target " + std::to_string(s.target) +
                           " sent on running: " + st->message.substr(0, 160));
      // One piece of evidence per signal is enough; further refusals before the next signal are
      // not listed.
      break;
    }
  }
  return v;
}

// Holds two kinds of case under one verdict: price stops, which must be told within a time limit,
// and refusals of the bridge's version on reconnection, which must be told at some later point.
Verdict price_stops_said(const Record& r) {
  Verdict v{"stopped prices said",
            "after the gateway's prices stop (a broken data farm, a competing session) while the "
            "bridge is connected, a status line says the symbol's prices stopped within 2 minutes",
            0,
            {}};
  for (const auto& p : r.price_stops) {
    if (!p.bridge_connected) continue;
    ++v.checks;
    // A host that does not read learns of it when it reads again: the bound runs from then.
    const UtcTime from = p.host_reading || p.line >= r.stdout_lines.size()
                             ? p.at
                             : std::max(p.at, r.stdout_lines[p.line].seen);
    bool said = false;
    for (std::size_t i = p.line; i < r.stdout_lines.size() && !said; ++i) {
      // Ending the scan here relies on lines being recorded in the order they were seen. A line
      // exactly two minutes after the start of the bound still counts.
      if (r.stdout_lines[i].seen - from > minutes{2}) break;
      auto st = status_of(r.stdout_lines[i].text);
      said = st && st->message.find("Prices for") != std::string::npos &&
             st->message.find(r.symbol) != std::string::npos &&
             st->message.find("stopped") != std::string::npos;
    }
    if (!said) {
      v.evidence.push_back("prices stopped at " + time_text(p.at) +
                           ": no line said so within 2 minutes");
    }
  }
  // There is no time limit for these, but the line must have status `error`, while a price-stop
  // line may have any status.
  for (const auto& refusal : r.version_refusals) {
    ++v.checks;
    bool said = false;
    for (std::size_t i = refusal.line; i < r.stdout_lines.size() && !said; ++i) {
      auto st = status_of(r.stdout_lines[i].text);
      said = st && st->status == "error" &&
             st->message.find("refused the reconnection") != std::string::npos;
    }
    if (!said) {
      v.evidence.push_back("gateway refused the bridge's version at " + time_text(refusal.at) +
                           ": no line said so");
    }
  }
  return v;
}

Verdict refusals_seen(const Record& r) {
  Verdict v{"every refusal and broker-side end on stdout",
            "each order the gateway refused and each order the broker cancelled has a `status` "
            "`error` line naming it",
            0,
            {}};
  // The gateway's own list of what it refused: an order missing from its books at the end may
  // also be one sent untransmitted that went with its connection, which is no refusal.
  std::vector<std::pair<long, std::string>> wanted;
  // An id the gateway lists twice is wanted once. Broker cancels do not pass through this set, so
  // an order both refused and cancelled is checked for each.
  std::set<long> seen_ids;
  for (long id : r.refused_order_ids) {
    if (seen_ids.insert(id).second)
      wanted.emplace_back(id, "refused by the gateway (201, Inactive)");
  }
  for (const auto& c : r.broker_cancels) {
    wanted.emplace_back(c.order_id, "cancelled by the broker at " + time_text(c.at) +
                                        (c.bridge_connected ? "" : " while the bridge was away"));
  }
  for (const auto& [id, what] : wanted) {
    ++v.checks;
    bool found = false;
    // Searches the whole run's output, whatever the time of the refusal or cancel. names_number
    // keeps a message about order 112 from answering for order 12.
    for (const auto& line : r.stdout_lines) {
      auto s = status_of(line.text);
      if (s && s->status == "error" && names_number(s->message, id)) {
        found = true;
        break;
      }
    }
    if (!found) {
      v.evidence.push_back("order " + std::to_string(id) + " " + what +
                           ": no status error line names it");
    }
  }
  return v;
}

// Judges filled orders of this client that carry an end-of-day condition, first against the
// condition's time and then against the day of the parent's execution.
Verdict eod_on_its_day(const Record& r) {
  Verdict v{"every end-of-day exit on its own day's close",
            "a filled end-of-day exit executed at its condition time (within 30 min) on the New "
            "York day its bracket's entry executed",
            0,
            {}};
  std::map<long, const sim::SimExecution*> exec_by_order;
  // A later entry overwrites an earlier one, so an order with several executions is judged by the
  // last one in the record.
  for (const auto& e : r.executions) exec_by_order[e.order_id] = &e;
  for (const auto& o : r.orders) {
    const auto cond = eod_condition(o);
    if (!cond || o.phase != sim::OrderPhase::Filled || o.client_id != r.client_id) continue;
    ++v.checks;
    const auto ex = exec_by_order.find(o.order_id);
    if (ex == exec_by_order.end()) continue;
    const UtcTime at = ex->second->time;
    const auto entry = exec_by_order.find(o.parent_id);
    std::string why;
    // Early is as wrong as late: for a condition at 21:00, executions from 21:00 to 21:30
    // inclusive pass and one at 20:59 does not.
    if (at < *cond || at - *cond > minutes{30}) why = "not at its condition time";
    // Days are compared in New York, since an evening entry there already has the next UTC date.
    // This reason replaces the one above when both apply; without a recorded execution of the
    // parent, only the time is judged.
    if (entry != exec_by_order.end() && ny_day(entry->second->time) != ny_day(*cond)) {
      why = "its condition is another day than its entry (" + time_text(entry->second->time) + ")";
    }
    if (why.empty()) continue;
    v.evidence.push_back(order_text(o) + " executed " + time_text(at) + " with condition " +
                         time_text(*cond) + ": " + why);
  }
  return v;
}

// Replays the symbol's executions in time order into a position per month and judges each of this
// client's fills against the book as it stood at that moment.
Verdict months_right(const Record& r) {
  Verdict v{"entries in the front month, closes in the month they close",
            "every execution opening a position is in the front month of its (UTC) date; no "
            "symbol is ever held in two months with opposite signs; no held month reaches its "
            "final settlement",
            0,
            {}};
  std::map<std::string, double> book;  // "yyyymm" -> position
  // The account's position is every client's: another client's fills move the book too, only
  // this client's are judged.
  std::vector<const sim::SimExecution*> ordered;
  for (const auto& e : r.executions) {
    if (e.contract.symbol == r.symbol) ordered.push_back(&e);
  }
  // Stable, so that executions with the same time keep the order in which they were recorded;
  // whether a fill opens or closes depends on the one before it.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->time < b->time; });
  std::size_t settled = 0;  // settlements applied to the book so far (they come in time order)
  for (const auto* e : ordered) {
    // Settlements due by this execution's time go in first, one at the very same time included.
    // Without this, a month that has settled would still look held and make later fills seem to
    // oppose it.
    for (; settled < r.settlements.size() && r.settlements[settled].at <= e->time; ++settled) {
      const std::string& b = r.settlements[settled].book;
      // Takes the month after the space in the book's name: "MNQ 202603" gives "202603", the same
      // key the executions use.
      book[b.substr(b.find(' ') + 1, 6)] = 0;
    }
    const std::string month = e->contract.expiry.substr(0, 6);
    const double signed_qty = e->side == "BOT" ? e->shares : -e->shares;
    // A reference into the map, so the additions below change the book itself. A month not seen
    // before starts at 0.
    double& held = book[month];
    if (e->client_id != r.client_id) {
      held += signed_qty;
      continue;
    }
    ++v.checks;
    // A fill opens when the month is flat or the fill goes the way of the position. Holding -2, a
    // buy of 1 is a close and may be in any month; a sale of 1 adds to the position and must be in
    // the front month.
    const bool opening = held == 0 || (held > 0) == (signed_qty > 0);
    const std::string front = front_month(e->time);
    const std::string what = "order " + std::to_string(e->order_id) + " " + e->side + " " +
                             std::to_string(static_cast<long>(e->shares)) + " " + r.symbol + " " +
                             month + " at " + time_text(e->time);
    if (opening && month != front) {
      v.evidence.push_back(what + " opens a position outside the front month " + front);
    }
    held += signed_qty;
    // Tested after the fill is booked. Holding +2 in 202603, a sale of 2 in 202606 leaves +2 and
    // -2: the close went to the wrong month and both legs stay open.
    for (const auto& [other, q] : book) {
      if (other != month && q != 0 && held != 0 && (q > 0) != (held > 0)) {
        v.evidence.push_back(what + ": now " + month + " " +
                             std::to_string(static_cast<long>(held)) + " and " + other + " " +
                             std::to_string(static_cast<long>(q)) +
                             " (a close sent to another month)");
      }
    }
  }
  // Reaching settlement is a breach in itself, so each recorded settlement is evidence without a
  // further test.
  for (const auto& s : r.settlements) {
    ++v.checks;
    v.evidence.push_back(s.book + " " + std::to_string(static_cast<long>(s.quantity)) +
                         " reached its final settlement at " + time_text(s.at) + " (host target " +
                         std::to_string(s.target) + ")");
  }
  return v;
}

// Covers what the other checks pass over: lines that do not parse, and output left without its
// line end.
Verdict whole_json(const Record& r) {
  Verdict v{"every stdout line whole JSON",
            "every stdout line is one ASCII JSON object with a text `type`, but the strategy "
            "catalog's notice that it was taken; no process leaves a partial line",
            0,
            {}};
  for (const auto& line : r.stdout_lines) {
    ++v.checks;
    // The one plain-text line a start-up with a catalog writes (a failed fetch is a fault here:
    // the soak serves its catalog for the whole run).
    if (line.text.rfind(CATALOG_TAKEN, 0) == 0) continue;
    // The cast matters where char is signed: a byte above 0x7F would otherwise be negative and
    // pass as below 0x80.
    bool ascii = std::all_of(line.text.begin(), line.text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    auto j = parsed(line.text);
    const json::Value* type = j && j->is_object() ? j->find("type") : nullptr;
    if (ascii && type != nullptr && type->is_string()) continue;
    v.evidence.push_back("process " + std::to_string(line.run) + " at " + time_text(line.seen) +
                         ": " + line.text.substr(0, 160));
  }
  // The position in this list is the process number. A fragment adds evidence without adding to
  // the number of checks.
  for (std::size_t i = 0; i < r.stdout_fragments.size(); ++i) {
    if (r.stdout_fragments[i].empty()) continue;
    v.evidence.push_back("process " + std::to_string(i) +
                         " ended inside a line: " + r.stdout_fragments[i].substr(0, 160));
  }
  return v;
}

// Processes that ended without the host closing them are left out, as the rule is about an orderly
// close.
Verdict clean_exits(const Record& r) {
  Verdict v{"every process closed by the host exits 0", "", 0, {}};
  v.rule = "a bridge ended by the host (shutdown line, stdin closed) exits with status 0";
  for (const auto& end : r.ends) {
    if (!end.closed_by_host) continue;
    ++v.checks;
    // The exit code is optional, and an empty one does not compare equal to 0, so a process that
    // had not exited falls through to the evidence.
    if (end.exit_code == 0) continue;
    v.evidence.push_back("process " + std::to_string(end.run) + " closed at " + time_text(end.at) +
                         ": " +
                         (end.exit_code ? "exit " + std::to_string(*end.exit_code)
                                        : std::string("still running after 20 s")));
  }
  return v;
}

}  // namespace

// Sums one client's realized P&L from the start of the UTC month containing `at` up to and
// including `at`. The month turns at midnight UTC: an execution at 20:00 in New York on 28
// February is at 01:00 UTC on 1 March and counts for March. Executions whose figure is still the
// unset marker are skipped, since the marker is not an amount. With nothing to add the result is
// 0.
double broker_month_realized(const std::vector<sim::SimExecution>& executions, int client_id,
                             UtcTime at) {
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(at)};
  const std::chrono::year_month month = today.year() / today.month();
  double sum = 0;
  for (const auto& e : executions) {
    const std::chrono::year_month_day on{std::chrono::floor<std::chrono::days>(e.time)};
    if (e.client_id != client_id || e.realized_pnl == sim::kUnsetDouble || e.time > at ||
        on.year() / on.month() != month) {
      continue;
    }
    sum += e.realized_pnl;
  }
  return sum;
}

// Fractions of a second are dropped, not rounded, and the text carries no zone name: it is UTC,
// unlike the New York days used in eod_on_its_day.
std::string time_text(UtcTime t) {
  return date::format("%Y-%m-%d %H:%M:%S", floor<seconds>(t));
}

// The verdicts come back in the order listed here. The checks do not depend on one another, so the
// order affects only the result's layout, but a new check takes part only once it is added to this
// list.
std::vector<Verdict> check_invariants(const Record& record) {
  return {orphans(record),
          beyond_target(record),
          fills_once(record),
          month_pnl(record),
          refusals_seen(record),
          eod_on_its_day(record),
          months_right(record),
          whole_json(record),
          clean_exits(record),
          nothing_sent_while_lost(record),
          running_takes_signals(record),
          price_stops_said(record)};
}

}  // namespace quillon::soak
