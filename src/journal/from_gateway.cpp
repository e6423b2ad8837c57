#include "journal/from_gateway.h"

#include <date/tz.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <string>

namespace quillon::journal {
namespace {

// Takes exactly `count` decimal digits, with no sign or space. On failure `value` may hold a
// partial number, so callers must look at the result first.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  if (text.size() < from + count) return false;
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// IB marks a price it does not have with a huge magnitude.
std::optional<double> price_or_none(double value) {
  // The negated comparison also turns NaN into nullopt, which a plain >= test would let through.
  if (!(std::fabs(value) < 1e300)) return std::nullopt;
  return value;
}

// The offset from UTC a zone text names by itself: none or a name of UTC (0), or a numeric
// offset "+hhmm", "-hh:mm"; nullopt for anything else (a zone name, or no offset a clock has).
std::optional<std::chrono::seconds> zone_offset(std::string_view zone) {
  using namespace std::chrono;
  if (zone.empty() || zone == "UTC" || zone == "GMT" || zone == "Etc/UTC") return seconds{0};
  if (zone.front() != '+' && zone.front() != '-') return std::nullopt;
  const bool behind = zone.front() == '-';
  int h = 0, m = 0;
  const bool colon = zone.size() == 6 && zone[3] == ':';
  if (!(zone.size() == 5 || colon) || !digits(zone, 1, 2, h) ||
      !digits(zone, colon ? 4 : 3, 2, m) || h > 14 || m > 59) {
    return std::nullopt;
  }
  const seconds offset = hours{h} + minutes{m};
  return behind ? -offset : offset;
}

// The change order a protected change's exits are grouped under: "aqp_MNQ_1005" -> 1005; 0 for
// any other group.
long protected_change_id(const std::string& oca_group) {
  if (oca_group.rfind("aqp_", 0) != 0) return 0;
  const std::size_t last = oca_group.rfind('_');
  long id = 0;
  const char* first = oca_group.data() + last + 1;
  const char* end = oca_group.data() + oca_group.size();
  const auto [at, error] = std::from_chars(first, end, id);
  return error == std::errc() && at == end && id > 0 ? id : 0;
}

}  // namespace

std::optional<UtcMicros> parse_execution_time(std::string_view text) {
  using namespace std::chrono;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, year) || !digits(text, 4, 2, month) || !digits(text, 6, 2, day)) {
    return std::nullopt;
  }
  std::size_t at = 8;
  if (at >= text.size() || (text[at] != ' ' && text[at] != '-')) return std::nullopt;
  const bool dash_form = text[at] == '-';
  while (at < text.size() && (text[at] == ' ' || text[at] == '-')) ++at;
  if (!digits(text, at, 2, hour) || text.size() < at + 8 || text[at + 2] != ':' ||
      !digits(text, at + 3, 2, minute) || text[at + 5] != ':' || !digits(text, at + 6, 2, second)) {
    return std::nullopt;
  }
  std::string_view zone = text.substr(at + 8);
  while (!zone.empty() && zone.front() == ' ') zone.remove_prefix(1);
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const seconds wall = hours{hour} + minutes{minute} + seconds{second};
  // The dash form is UTC by definition; a zone after it contradicts it.
  if (dash_form && !zone.empty()) return std::nullopt;
  if (const std::optional<seconds> offset = zone_offset(zone)) {
    return UtcMicros{sys_days{date}} + wall - *offset;
  }
  // A zone name as the gateway writes it after the wall time ("US/Eastern"): its offset on that
  // day, from the system's time-zone rules.
  try {
    const date::time_zone* tz = date::locate_zone(std::string(zone));
    const date::local_seconds local{(sys_days{date} + wall).time_since_epoch()};
    return UtcMicros{tz->to_sys(local, date::choose::earliest)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ExecutionRecord execution_record(const std::string& account, const tws::Contract& contract,
                                 const tws::Execution& execution, UtcMicros received) {
  ExecutionRecord r;
  r.account = account;
  r.exec_id = execution.execId;
  r.time = parse_execution_time(execution.time).value_or(received);
  r.client_id = execution.clientId;
  r.order_id = execution.orderId;
  r.perm_id = static_cast<long>(execution.permId);
  r.symbol = contract.symbol;
  r.contract_month = contract.lastTradeDateOrContractMonth;
  r.side = execution.side;
  r.qty = execution.shares;
  r.price = execution.price;
  return r;
}

OrderSentRecord order_sent_record(const std::string& account, long client_id,
                                  const tws::Contract& contract, const tws::Order& order,
                                  UtcMicros sent) {
  OrderSentRecord r;
  r.account = account;
  r.client_id = client_id;
  r.order_id = order.orderId;
  r.parent_id = order.parentId;
  r.oca_group = order.ocaGroup;
  r.symbol = contract.symbol;
  r.contract_month = contract.lastTradeDateOrContractMonth;
  r.order_type = order.orderType;
  r.side = order.action;
  r.qty = order.totalQuantity;
  r.limit_price = price_or_none(order.lmtPrice);
  r.stop_price = price_or_none(order.auxPrice);
  for (const auto& condition : order.conditions) {
    if (const auto* time = dynamic_cast<const tws::TimeCondition*>(condition.get())) {
      r.time_condition = time->time;
    }
  }
  if (order.parentId != 0) {
    r.role = order.orderType == "STP" ? ROLE_STOP : ROLE_EOD_EXIT;
    r.bracket_id = order.parentId;
  } else if (const long change = protected_change_id(order.ocaGroup); change != 0) {
    // A protected change's exits: no parent, their group names the change order.
    r.role = order.orderType == "STP" ? ROLE_STOP : ROLE_EOD_EXIT;
    r.bracket_id = change;
  } else if (!order.transmit) {
    r.role = ROLE_ENTRY;
    r.bracket_id = order.orderId;
  } else {
    r.role = ROLE_CHANGE;
  }
  r.sent = sent;
  return r;
}

}  // namespace quillon::journal
