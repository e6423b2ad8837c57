/*
 * Plays the gateway's side of one client connection. Bytes from the socket become requests,
 * requests become engine calls or direct replies, and replies collect in out_ until they are
 * written. on_bytes first agrees a version through the hello, then decodes frame by frame into
 * on_request, which applies the scripted faults and the pacing limit before handle picks the
 * method for the request. Order requests gather the engine's events in a vector that is then
 * passed to apply. The engine, the count of orders seen and the unused rejections outlive a
 * connection, while attach and drop_connection reset what belongs to one client.
 */
#include "gateway_sim/session.h"

#include <date/tz.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "gateway_sim/frame_writer.h"
#include "gateway_sim/proto_requests.h"
#include "gateway_sim/session_hours.h"
#include "gateway_sim/time_text.h"
#include "gateway_sim/version_gates.h"
#include "gateway_sim/wire.h"

namespace quillon::sim {
namespace {

// The whole text must be a number: "12" gives 12, while "", " 12", "+12", "12x", "1.0" and a value
// too big for long give the fallback. from_chars does not throw, so a malformed field cannot end
// the session.
long to_long(const std::string& text, long fallback = 0) {
  long value = fallback;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return fallback;
  return value;
}

// Like to_long, but stod skips leading blanks, so " 1.5" is read and "1.5 " gives the fallback.
// stod throws on text without a number and on values out of range; both end in the fallback too.
double to_double(const std::string& text, double fallback) {
  if (text.empty()) return fallback;
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    return used == text.size() ? v : fallback;
  } catch (...) {
    return fallback;
  }
}

constexpr const char* ACCOUNT_REFUSAL =
    "You must specify an allocation (either a single account, group, or profile).";

// The pieces of the managedAccounts text, trimmed, empty ones left out.
std::vector<std::string> account_list(const std::string& text) {
  std::vector<std::string> accounts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // After the last comma the count is npos, so substr takes the rest of the text. "A1, ,B2"
    // gives the pieces "A1", " " and "B2", and the blank one is left out below.
    std::string piece = text.substr(start, comma == std::string::npos ? comma : comma - start);
    piece.erase(0, piece.find_first_not_of(" \t"));
    // A piece of blanks is already empty here. find_last_not_of then gives npos, npos + 1 wraps to
    // 0, and erase(0) on an empty string is harmless.
    piece.erase(piece.find_last_not_of(" \t") + 1);
    if (!piece.empty()) accounts.push_back(piece);
    if (comma == std::string::npos) return accounts;
    start = comma + 1;
  }
}

// Called while the session's members are being initialised, so it may use nothing but the options
// it is given. The engine knows one account, the text before the first comma; without a comma npos
// makes substr take it all.
EngineConfig engine_config(const SimOptions& o) {
  EngineConfig c;
  const auto comma = o.accounts.find(',');
  c.account = o.accounts.substr(0, comma);
  c.cash = o.net_liquidation;
  c.commission_per_contract = o.commission_per_contract;
  c.first_order_id = o.first_order_id;
  c.instruments = o.instruments;
  c.settle_at_expiry = o.settle_at_expiry;
  c.month_carry = o.month_carry;
  // The day's P&L resets with the gateway's day, at its own midnight.
  c.pnl_day_start = [zone = o.gateway_zone](UtcTime t) { return gateway_day_start(t, zone); };
  return c;
}

// The fields that follow type and conjunction for each condition type, in wire order.
std::vector<std::string> condition_value_names(long type) {
  // on_place_order looks these names up as "conditions.<i>.<name>" and stores the values by
  // position, so both the spelling and the order matter. A type not listed here gives no names,
  // and its condition then carries only type and conjunction.
  switch (type) {
    case 1:
      return {"isMore", "price", "conId", "exchange", "triggerMethod"};
    case 3:
      return {"isMore", "time"};
    case 4:
      return {"isMore", "percent"};
    case 5:
      return {"secType", "exchange", "symbol"};
    case 6:
      return {"isMore", "volume", "conId", "exchange"};
    case 7:
      return {"isMore", "changePercent", "conId", "exchange"};
    default:
      return {};
  }
}

}  // namespace

// engine_ is built from the member options_, since the parameter has been moved from, so options_
// must stay declared before engine_. close_after_ and rejections_ are working copies that get used
// up as they fire; options_ keeps the original settings.
Session::Session(SimOptions options)
    : options_(std::move(options)),
      engine_(engine_config(options_)),
      frozen_clock_(options_.clock),
      close_after_(options_.close_after_requests),
      rejections_(options_.reject_orders),
      open_orders_reply_(options_.open_orders_reply),
      open_orders_delay_(options_.open_orders_delay),
      rng_(options_.seed) {
  engine_.set_oca_cancel_before_fill(options_.oca_cancel_before_fill);
  engine_.set_positions_per_month(options_.positions_per_month);
  if (options_.hold_market_fills) {
    // No order has been placed yet, so there is nobody to tell and the events are dropped. The
    // hold_market_fills method, which runs later, applies them.
    std::vector<Event> none;
    engine_.hold_market_fills(true, now(), none);
  }
  // Only the difference to the wished start is kept: a start of 09:30 set at 14:00 gives minus
  // four and a half hours. With a frozen clock, clock_start is not looked at.
  if (options_.clock_start && !frozen_clock_) {
    clock_offset_ = *options_.clock_start - now();
  }
  if (options_.tick_source == TickSource::Replay && !options_.replay_file.empty()) {
    std::ifstream in(options_.replay_file);
    std::string line;
    while (std::getline(in, line)) {
      // A line is "MNQ 20576.25", or just "20576.25", which leaves the step's symbol at its
      // default. Text after # is cut and blank lines are skipped. A file that does not open yields
      // no lines, so the replay stays empty.
      if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::string a, b;
      if (!(words >> a)) continue;
      ReplayStep step;
      if (words >> b) {
        step.symbol = a;
        step.price = to_double(b, 0);
      } else {
        step.price = to_double(a, 0);
      }
      // A price that cannot be read has become 0 above, so this one test drops malformed lines as
      // well as zero and negative prices.
      if (step.price > 0) replay_.push_back(step);
    }
  }
}

// --- connection -------------------------------------------------------------------------------

void Session::attach(int fd) {
  // Starts a client from a clean state. An earlier descriptor is overwritten and not closed, so
  // drop_connection has to come first. orders_seen_, rejections_ and close_after_ are left alone
  // on purpose: scripted faults count across reconnects and do not fire again for each new client.
  fd_ = fd;
  ++connections_;
  in_.clear();
  out_.clear();
  out_pos_ = 0;
  hello_done_ = false;
  close_requested_ = false;
  version_ = 0;
  client_id_ = 0;
  account_updates_ = false;
  pnl_ids_.clear();
  market_data_.clear();
  market_data_month_.clear();
  market_data_type_ = 1;
  delayed_.clear();
  storm_.reset();
  storm_sent_ = 0;
  requests_seen_ = 0;
  request_times_.clear();
  log_line(options_.answer_handshake ? "client connected"
                                     : "client connected; its hello will not be answered");
}

// Does nothing without a connection, so a second call is harmless. The buffers stay as they are
// until attach clears them.
void Session::drop_connection() {
  if (fd_ < 0) return;
  ::close(fd_);
  // A negative descriptor is what ends the loop in on_bytes and makes send and send_raw discard
  // what they are given.
  fd_ = -1;
  close_requested_ = false;
  account_updates_ = false;
  pnl_ids_.clear();
  market_data_.clear();
  market_data_month_.clear();
  delayed_.clear();
  storm_.reset();
  // Relies on client_id_ still holding the ID from startApi; attach sets it back to 0 only when
  // the next client comes.
  for (long id : engine_.drop_untransmitted(client_id_)) {
    log_line("untransmitted order " + std::to_string(id) + " dropped with its connection");
  }
  log_line("connection closed");
}

// The notices carry ID -1 because they belong to no request. Only RestoredDataLost changes the
// session, and it does so even when send discards the message, as it does while hung.
void Session::link_notice(LinkNotice notice) {
  switch (notice) {
    case LinkNotice::Lost:
      return send(
          msg_error(-1, 1100, "Connectivity between IB and Trader Workstation has been lost."));
    case LinkNotice::Restored:
      return send(msg_error(-1, 1102,
                            "Connectivity between IB and Trader Workstation has been restored - "
                            "data maintained."));
    case LinkNotice::RestoredDataLost:
      // IB forgets what the client subscribed to: it must ask again.
      account_updates_ = false;
      pnl_ids_.clear();
      market_data_.clear();
      log_line("link restored with data lost: market data, account and P&L subscriptions dropped");
      return send(msg_error(-1, 1101,
                            "Connectivity between IB and Trader Workstation has been restored - "
                            "data lost."));
    case LinkNotice::TwsBroken:
      return send(msg_error(-1, 2110,
                            "Connectivity between Trader Workstation and server is broken. It "
                            "will be restored automatically."));
    case LinkNotice::FarmBroken:
      return send(msg_error(-1, 2103, "Market data farm connection is broken:usfarm"));
    case LinkNotice::FarmOk:
      return send(msg_error(-1, 2104, "Market data farm connection is OK:usfarm"));
    case LinkNotice::CompetingSession:
      return send(msg_error(-1, 10197, "No market data during competing live session"));
  }
}

// The flag is tested in on_bytes, send and send_raw. Requests and answers that fall into a hung
// spell are lost, not queued, so nothing is caught up when it ends.
void Session::set_hung(bool hung) {
  if (hung == hung_) return;
  hung_ = hung;
  log_line(hung ? "hung: reading and answering nothing" : "answering again");
}

// Closes at once, so bytes still waiting in out_ do not reach the client. Paths that have just
// sent an error for the client to read call request_close instead.
void Session::fail(const std::string& why) {
  log_line("closing the connection: " + why);
  drop_connection();
}

// Takes the number of bytes the socket accepted. Moving an offset avoids shifting the buffer on
// each partial write: with 3000 bytes queued and 1000 accepted, out_pos_ becomes 1000 and nothing
// is copied. The used front is cut off once it passes 1 MiB, so a buffer that is never fully
// drained does not keep growing at its front.
void Session::consume_output(std::size_t n) {
  out_pos_ += n;
  if (out_pos_ >= out_.size()) {
    out_.clear();
    out_pos_ = 0;
  } else if (out_pos_ > (1u << 20)) {
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
}

// The layout of a message depends on version_, which is not known before the hello, so anything
// sent earlier is discarded, as it is while hung or without a client.
void Session::send(const Message& message) {
  if (fd_ < 0 || !hello_done_ || hung_) return;
  append_message(out_, message, version_, now_ms());
}

std::int64_t Session::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

// Appends the bytes as they are, with no framing, and unlike send does not wait for the hello.
void Session::send_raw(const std::string& bytes) {
  if (fd_ < 0 || hung_) return;
  out_ += bytes;
}

void Session::on_bytes(std::string_view bytes) {
  // Read off the socket so that it stays open, and never looked at.
  if (hung_ || !options_.answer_handshake) return;
  // A read may end in the middle of a frame. pos moves only past complete ones, so on NeedMore the
  // tail stays in in_ and is read again from its start when more bytes arrive. With one and a half
  // frames buffered, the first is handled and the half is kept.
  in_.append(bytes);
  std::size_t pos = 0;
  std::string error;
  // Tested on every turn because a request may close the connection; frames behind it in the
  // buffer are then not read.
  while (fd_ >= 0) {
    std::string_view rest = std::string_view(in_).substr(pos);
    std::size_t used = 0;
    if (!hello_done_) {
      Hello hello;
      ReadStatus st = read_hello(rest, hello, used, error);
      if (st == ReadStatus::NeedMore) break;
      if (st == ReadStatus::Corrupt) return fail(error);
      pos += used;
      const std::string range =
          "v" + std::to_string(hello.min_version) + ".." + std::to_string(hello.max_version);
      // As a gateway: the highest version both sides speak, the lower of the client's maximum
      // and ours. A client whose range misses what we speak, or whose offer ends below the
      // minimum we accept, is refused: the connection is closed with nothing sent, since no
      // frame can be written before a version is agreed, and it is never answered with a
      // version it did not offer.
      const int version = std::min(options_.server_version, hello.max_version);
      if (answer_version_) {
        // A gateway restarted at another version answers with its own, offered or not.
        hello_done_ = true;
        version_ = *answer_version_;
        log_line("hello " + range + " -> server version " + std::to_string(version_) +
                 " (answered whatever the offer)");
        append_frame(out_, msg_server_version(version_, gateway_time_text(now())));
        continue;
      }
      // With server_version 178 and a lowest of 100, a hello of v100..176 settles on 176. One of
      // v180..190 gives 178, which is below the client's own minimum, and is refused; one of
      // v80..90 ends below the lowest and is refused too.
      const int lowest = std::max(kOldestServerVersion, options_.min_version);
      if (hello.max_version < lowest || version < hello.min_version) {
        return fail("hello " + range + " refused: this gateway speaks " + std::to_string(lowest) +
                    ".." + std::to_string(options_.server_version));
      }
      // Set before going round again, since the same read may already hold the client's first
      // request, which must be taken as a frame and not as another hello.
      hello_done_ = true;
      version_ = version;
      log_line("hello " + range + " -> server version " + std::to_string(version_));
      append_frame(out_, msg_server_version(version_, gateway_time_text(now())));
      continue;
    }
    // From this version on a frame carries a numeric ID and a payload; before it, text fields.
    // Both decoders return a Request, so nothing after this point depends on the framing.
    if (version_ >= kBinaryIdVersion) {
      std::uint32_t id = 0;
      std::string_view payload;
      ReadStatus st = read_binary_frame(rest, id, payload, used, error);
      if (st == ReadStatus::NeedMore) break;
      if (st == ReadStatus::Corrupt) return fail(error);
      pos += used;
      on_request(decode_binary_request(id, payload, version_));
      continue;
    }
    std::vector<std::string> fields;
    ReadStatus st = read_frame(rest, fields, used, error);
    if (st == ReadStatus::NeedMore) break;
    if (st == ReadStatus::Corrupt) return fail(error);
    pos += used;
    on_request(decode_request(fields, version_));
  }
  // The handled frames are cut off in one go. After a close the buffer is left for attach to
  // clear.
  if (fd_ >= 0) in_.erase(0, pos);
}

// The order of the checks matters. A request dropped by the fault leaves no entry in log_; one
// that breaks the pacing limit or triggers the scripted close is in log_ but is not carried out.
void Session::on_request(Request r) {
  if (close_requested_) return;  // refused for pacing: nothing more is served
  // Orders that were served are counted in on_place_order, dropped ones here. With drop_from_ 2
  // and drop_to_ 3, order 1 is served, order 2 is swallowed in silence, and order 3 clears the
  // range and closes the connection, so the fault happens once.
  if (r.name == "placeOrder" && drop_from_ > 0 && orders_seen_ + 1 >= drop_from_) {
    ++orders_seen_;
    log_line("fault: placeOrder " + r.field("orderId") + " dropped unread");
    if (orders_seen_ < drop_to_) return;
    drop_from_ = drop_to_ = 0;
    return fail("fault: the connection drops with the last orders unread");
  }
  log_.push_back(r);
  log_line(options_.log_full_requests ? r.to_string() : r.summary());
  // Measured on the steady clock and not on now(), so a frozen or shifted session clock does not
  // distort the rate.
  if (over_pacing_limit(Steady::now())) {
    ++pacing_violations_;
    send(msg_error(-1, 100,
                   "Max rate of messages per second has been exceeded:max=" +
                       std::to_string(options_.max_requests_per_second)));
    log_line("closing the connection: more than " +
             std::to_string(options_.max_requests_per_second) + " requests in one second");
    return request_close();
  }
  // With close_after_ at 3, two requests are handled and the third closes the connection
  // unhandled. Setting it to 0 first lets the client reconnect without being cut off again.
  // Requests are counted only while this fault is armed.
  if (close_after_ > 0 && ++requests_seen_ >= close_after_) {
    close_after_ = 0;
    return fail("fault: close after " + std::to_string(requests_seen_) + " requests");
  }
  handle(r);
}

// A sliding window that includes the current request: with a limit of 50, the 51st inside the
// window is one too many. An allowance of 100 ms shortens the window to 900 ms, which forgives
// requests that were sent further apart than they were read. A limit of 0 or less turns the check
// off.
bool Session::over_pacing_limit(Steady::time_point now) {
  const int limit = options_.max_requests_per_second;
  if (limit <= 0) return false;
  const auto window = std::chrono::seconds(1) - options_.pacing_read_allowance;
  request_times_.push_back(now);
  while (!request_times_.empty() && request_times_.front() <= now - window) {
    request_times_.pop_front();
  }
  return request_times_.size() > static_cast<std::size_t>(limit);
}

// --- requests ---------------------------------------------------------------------------------

void Session::handle(const Request& r) {
  const std::string& n = r.name;
  if (n == "startApi") return on_start_api(r);
  if (n == "reqIds") return send(msg_next_valid_id(engine_.next_order_id()));
  if (n == "reqManagedAccts") return send(msg_managed_accounts(options_.accounts));
  if (n == "reqCurrentTime") {
    return send(msg_current_time(
        std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count()));
  }
  if (n == "reqMarketDataType") {
    // A type that is missing or unreadable counts as 1, the same value attach sets.
    market_data_type_ = static_cast<int>(to_long(r.field("marketDataType"), 1));
    return;
  }
  if (n == "reqMktData") return on_mkt_data(r);
  if (n == "reqContractDetails") return on_contract_details(r);
  if (n == "cancelMktData") {
    market_data_.erase(to_long(r.field("reqId")));
    market_data_month_.erase(to_long(r.field("reqId")));
    return;
  }
  if (n == "placeOrder") return on_place_order(r);
  if (n == "cancelOrder") {
    std::vector<Event> events;
    engine_.cancel(to_long(r.field("orderId")), now(), events);
    return apply(events);
  }
  if (n == "reqGlobalCancel") {
    std::vector<Event> events;
    // There is no test on client_id_: the cancel reaches the orders of other clients too. Finished
    // orders are skipped, and the events are applied together after the loop.
    for (const auto& o : engine_.orders()) {
      if (!o.done()) engine_.cancel(o.order_id, now(), events);
    }
    return apply(events);
  }
  // The argument is true for reqAllOpenOrders, which lifts the filter on the client ID.
  if (n == "reqOpenOrders" || n == "reqAllOpenOrders") return on_open_orders(n != "reqOpenOrders");
  if (n == "reqAccountUpdates") return on_account_updates(r);
  if (n == "reqExecutions") return on_executions(r);
  if (n == "reqPnL") {
    const long id = to_long(r.field("reqId"));
    // Asking again with the same ID does not add a second subscription, but it is still answered
    // at once.
    if (std::find(pnl_ids_.begin(), pnl_ids_.end(), id) == pnl_ids_.end()) pnl_ids_.push_back(id);
    return send(msg_pnl(id, engine_.daily_pnl(now()), engine_.unrealized_total(),
                        engine_.realized_total()));
  }
  if (n == "cancelPnL") {
    const long id = to_long(r.field("reqId"));
    pnl_ids_.erase(std::remove(pnl_ids_.begin(), pnl_ids_.end(), id), pnl_ids_.end());
    return;
  }
}

// The ID kept here marks this client's orders, filters reqOpenOrders and tells drop_connection
// whose untransmitted orders to drop. A missing or unreadable one becomes 0.
void Session::on_start_api(const Request& r) {
  client_id_ = static_cast<int>(to_long(r.field("clientId")));
  if (options_.refuse_start_api) {
    send(msg_error(-1, options_.refuse_start_api->code, options_.refuse_start_api->text));
    log_line("refusing client " + std::to_string(client_id_) + ": error " +
             std::to_string(options_.refuse_start_api->code));
    return request_close();
  }
  send(msg_managed_accounts(options_.accounts));
  // API clients commonly take nextValidId as the sign that they may begin to send orders; with the
  // option off, such a client goes on waiting.
  if (options_.send_next_valid_id) send(msg_next_valid_id(engine_.next_order_id()));
  if (options_.send_farm_notices) {
    send(msg_error(-1, 2104, "Market data farm connection is OK:usfarm"));
    send(msg_error(-1, 2106, "HMDS data farm connection is OK:ushmds"));
    send(msg_error(-1, 2158, "Sec-def data farm connection is OK:secdefil"));
  }
}

void Session::on_mkt_data(const Request& r) {
  const long id = to_long(r.field("reqId"));
  const std::string symbol = r.field("symbol");
  const Instrument* inst = engine_.instrument(symbol);
  const auto& refused = options_.refuse_market_data;
  // An unknown symbol, a frame that did not match its layout and a symbol on the refusal list get
  // the same error, and no subscription is recorded.
  if (inst == nullptr || !r.error.empty() ||
      std::find(refused.begin(), refused.end(), symbol) != refused.end()) {
    return send(msg_error(id, 200, "No security definition has been found for the request"));
  }
  // Keyed by request ID, so reusing an ID replaces its symbol and month. watched_ is different:
  // neither cancelMktData nor attach takes a symbol out of it.
  market_data_[id] = symbol;
  market_data_month_[id] = r.field("lastTradeDateOrContractMonth");
  watched_.insert(symbol);
  send(msg_tick_req_params(id, inst->min_tick, "9c0001", 3));
  send(msg_market_data_type(id, data_type_sent()));
  // The engine holds one last price per symbol, and the month's carry is added to it: 20500 with a
  // carry of 30 is sent as 20530. Without a last price the subscription stands, but no tick goes
  // out yet.
  if (auto last = engine_.last_price(symbol)) {
    send_ticks(id, *last + engine_.carry(market_data_month_[id]));
  }
}

void Session::on_contract_details(const Request& r) {
  // Switched off, the request meets silence and not an error, so the client sees neither details
  // nor an end.
  if (!options_.serve_contract_details) return;
  const long id = to_long(r.field("reqId"));
  const Instrument* inst = engine_.instrument(r.field("symbol"));
  if (inst == nullptr || !r.error.empty()) {
    return send(msg_error(id, 200, "No security definition has been found for the request"));
  }
  // The hours are listed from the exchange's calendar day, not the UTC one: at 03:00 UTC it is
  // still the evening before in Chicago. The local day count is then relabelled as sys_days to get
  // year, month and day, with no further zone shift.
  const auto* chicago = date::locate_zone("America/Chicago");
  const auto local = std::chrono::floor<std::chrono::days>(chicago->to_local(now()));
  const std::chrono::year_month_day today{std::chrono::sys_days{local.time_since_epoch()}};
  // One configured text replaces both the trading and the liquid hours.
  const std::string trading = options_.session_hours_text.value_or(cme_trading_hours(today));
  const std::string liquid = options_.session_hours_text.value_or(cme_liquid_hours(today));
  send(msg_contract_data(version_, id, *inst, r.field("lastTradeDateOrContractMonth"), trading,
                         liquid));
  send(msg_contract_data_end(id));
}

// Checks run from layout to account to what-if, and only then is the order counted. Orders refused
// before the count therefore do not shift which one a scripted rejection or drop hits.
void Session::on_place_order(const Request& r) {
  const long id = to_long(r.field("orderId"));
  if (!r.error.empty()) {
    return send(msg_error(id, 321, "Error validating request.-'bN' : cause - " + r.error));
  }
  if (const std::string account = r.field("account"); !takes_account(account)) {
    // As IB: a login with several accounts takes no order that names none, nor one that names an
    // account it does not manage; the error is all it sends, no order status follows.
    send(msg_error(id, 436, ACCOUNT_REFUSAL));
    log_line("order " + std::to_string(id) + " refused: 436 for account \"" + account + "\"");
    return;
  }
  // Not an order: it is neither counted among the placeOrders nor placed.
  if (r.field("whatIf") == "1") return on_what_if(r, id);
  ++orders_seen_;
  // nth counts from 1 over the whole session: nth 2 refuses the second counted order, even after a
  // reconnect. The engine never gets the order, but its ID is spent.
  for (auto it = rejections_.begin(); it != rejections_.end(); ++it) {
    if (it->nth != orders_seen_) continue;
    SimOrder refused;
    refused.order_id = id;
    refused.client_id = client_id_;
    refused.quantity = to_double(r.field("totalQuantity"), 0);
    refused.parent_id = to_long(r.field("parentId"));
    send(msg_error(id, it->code, it->text));
    // Only the fields filled in above are known to this status; the rest of the order keeps its
    // defaults.
    if (it->status_after) send(msg_order_status(refused, "Inactive"));
    log_line("order " + std::to_string(id) + " refused: " + std::to_string(it->code) + " " +
             it->text);
    engine_.spend_order_id(id);
    refused_ids_.push_back(id);
    // Each rejection is used once. The erase comes after the last use of the entry, and the return
    // keeps the invalid iterator from being advanced.
    rejections_.erase(it);
    return;
  }
  SimOrder o;
  o.order_id = id;
  o.client_id = client_id_;
  o.contract.symbol = r.field("symbol");
  o.contract.sec_type = r.field("secType");
  o.contract.expiry = r.field("lastTradeDateOrContractMonth");
  o.contract.exchange = r.field("exchange");
  o.contract.currency = r.field("currency");
  o.action = r.field("action");
  o.quantity = to_double(r.field("totalQuantity"), 0);
  o.order_type = r.field("orderType");
  // A missing price becomes kUnsetDouble, so that it differs from a real price of 0; a missing
  // quantity simply becomes 0.
  o.lmt_price = to_double(r.field("lmtPrice"), kUnsetDouble);
  o.aux_price = to_double(r.field("auxPrice"), kUnsetDouble);
  o.tif = r.field("tif");
  o.oca_group = r.field("ocaGroup");
  o.oca_type = static_cast<int>(to_long(r.field("ocaType")));
  o.account = r.field("account");
  o.order_ref = r.field("orderRef");
  o.parent_id = to_long(r.field("parentId"));
  o.transmit = r.field("transmit") != "0";  // unset means the API default, true
  o.outside_rth = r.field("outsideRth") == "1";
  // Without a readable count the loop does not run. A condition of type 3 at index 0 reads
  // "conditions.0.isMore" and "conditions.0.time" and stores the two values in that order.
  const long count = to_long(r.field("conditions.count"));
  for (long i = 0; i < count; ++i) {
    const std::string p = "conditions." + std::to_string(i) + ".";
    SimCondition c;
    c.type = static_cast<int>(to_long(r.field(p + "type")));
    c.conjunction = r.field(p + "conjunction");
    for (const auto& name : condition_value_names(c.type)) c.values.push_back(r.field(p + name));
    o.conditions.push_back(c);
  }
  o.conditions_ignore_rth = r.field("conditionsIgnoreRth") == "1";
  o.conditions_cancel_order = r.field("conditionsCancelOrder") == "1";
  std::vector<Event> events;
  engine_.place(std::move(o), now(), events);
  apply(events);
}

// Answers with an openOrder that carries margin figures, and never calls engine_.place, so no
// order, position or order count changes.
void Session::on_what_if(const Request& r, long id) {
  const std::string symbol = r.field("symbol");
  // A symbol without a configured margin is refused exactly as if what-if orders were switched
  // off.
  const auto margin = options_.what_if_margins.find(symbol);
  if (options_.refuse_what_if || margin == options_.what_if_margins.end()) {
    send(msg_error(id, 201, "Order rejected - reason: what-if orders are not served here"));
    log_line("what-if order " + std::to_string(id) + " refused: 201");
    return;
  }
  SimOrder o;
  o.order_id = id;
  o.client_id = client_id_;
  // Cuts a full date down to its month, "20260619" to "202606". A shorter or empty text passes
  // through unchanged.
  o.contract = engine_.contract_for(symbol, r.field("lastTradeDateOrContractMonth").substr(0, 6));
  o.action = r.field("action");
  o.quantity = to_double(r.field("totalQuantity"), 0);
  o.order_type = r.field("orderType");
  o.tif = r.field("tif");
  o.account = r.field("account");
  // The account's requirement before: its held contracts of the symbol; the order adds its own
  // contracts' margin, or releases it when it reduces the position.
  double held = 0;
  for (const auto& [book, position] : engine_.month_positions()) {
    // rfind at position 0 is a starts-with test, and the added space keeps "MNQ" from matching a
    // longer symbol that begins with it. Months are summed with their signs, so 2 long in one and
    // 2 short in another give 0.
    if (book.rfind(symbol + " ", 0) == 0) held += position.quantity;
  }
  const double signed_qty = o.action == "SELL" ? -o.quantity : o.quantity;
  // With a margin of 2000 per contract, 1 held and SELL 3, before is 2000, the position becomes -2
  // and after is 4000, a change of 2000. Buying 1 against a short of 1 gives a change of -2000.
  // Any action other than SELL counts as a buy.
  const double before = std::fabs(held) * margin->second;
  const double after = std::fabs(held + signed_qty) * margin->second;
  const double equity = engine_.net_liquidation();
  const auto text = [](double v) { return FieldList().add(v).take().front(); };
  // Three groups of three: before, change, after. The two margins in a group are equal, and the
  // equity is the same before and after, so its change is 0.
  o.what_if_margins = {text(before),         text(before),         text(equity),
                       text(after - before), text(after - before), text(0.0),
                       text(after),          text(after),          text(equity)};
  send(msg_open_order(version_, o));
  log_line("what-if order " + std::to_string(id) + " " + o.action + " " + qty_text(o.quantity) +
           " " + symbol + " answered: initMarginChange " + text(after - before));
}

bool Session::takes_account(const std::string& account) const {
  const std::vector<std::string> managed = account_list(options_.accounts);
  // With accounts "A1,B2" an order that names none is refused; with "A1" alone, or no account at
  // all, it is accepted. A named account must match one of the trimmed pieces exactly.
  if (account.empty()) return managed.size() <= 1;
  return std::find(managed.begin(), managed.end(), account) != managed.end();
}

// Cancels without a request from the client. An unknown or finished order is dropped here and does
// not reach the engine, so the client hears nothing about it.
void Session::broker_cancel(long order_id) {
  const auto orders = engine_.orders();
  const bool working = std::any_of(orders.begin(), orders.end(), [&](const SimOrder& o) {
    return o.order_id == order_id && !o.done();
  });
  if (!working) return;
  std::vector<Event> events;
  engine_.cancel(order_id, now(), events);
  apply(events);
}

// False means the engine did not fill the order; any events are then discarded and the client is
// told nothing.
bool Session::fill_order(long order_id) {
  std::vector<Event> events;
  if (!engine_.fill_now(order_id, now(), events)) return false;
  apply(events);
  return true;
}

bool Session::move_stop(long order_id, double aux_price) {
  std::vector<Event> events;
  if (!engine_.move_stop(order_id, aux_price, now(), events)) return false;
  // Logged before the events are applied, so the log shows the move ahead of whatever follows from
  // it.
  log_line("order " + std::to_string(order_id) + " stop moved to " +
           FieldList().add(aux_price).take().front());
  apply(events);
  return true;
}

void Session::on_open_orders(bool all_clients) {
  // Never withholds the end message too, so the client's request stays open.
  if (open_orders_reply_ == OpenOrdersReply::Never) return;
  Delayed reply;
  for (const auto& o : engine_.open_orders()) {
    // reqOpenOrders lists the orders of this client ID; reqAllOpenOrders those of every client.
    if (!all_clients && o.client_id != client_id_) continue;
    reply.frames.push_back(msg_open_order(version_, o));
    reply.frames.push_back(msg_order_status(o));
  }
  reply.frames.push_back(msg_open_order_end());
  if (open_orders_reply_ == OpenOrdersReply::Late) {
    // The frames are already built, so a late reply shows the orders as they stood when asked, not
    // when it is due. The delay runs on the steady clock, and drop_connection clears delayed_, so
    // the next client does not get this one's reply.
    reply.due = Steady::now() + open_orders_delay_;
    delayed_.push_back(std::move(reply));
    return;
  }
  for (const auto& f : reply.frames) send(f);
}

void Session::on_account_updates(const Request& r) {
  account_updates_ = r.field("subscribe") == "1";
  // Subscribing sends the full download at once, also when repeated; any value other than "1" ends
  // the subscription.
  if (account_updates_) send_account_download();
}

void Session::on_executions(const Request& r) {
  const long req_id = to_long(r.field("reqId"));
  const long client = to_long(r.field("clientId"));
  const std::string time_text = r.field("time");
  const std::optional<UtcTime> since = parse_tws_time(time_text);
  const std::string symbol = r.field("symbol"), sec_type = r.field("secType");
  const std::string side = r.field("side"), account = r.field("acctCode");
  // The gateway knows the executions of its trade log only (today's, since its own midnight, or
  // the last N days'): a client that asks from the start of the month still gets those alone.
  const UtcTime first_listed =
      gateway_day_start(now(), options_.gateway_zone, options_.trade_log_days - 1);
  for (const auto& e : engine_.executions()) {
    // trade_log_days of 1 subtracts 0 days and starts at today's midnight; 7 starts six days
    // earlier.
    if (e.time < first_listed) continue;
    // A time that cannot be parsed leaves since empty and filters nothing, as if none had been
    // given.
    if (!time_text.empty() && since && e.time < *since) continue;
    // Client 0 in the filter means every client, and an execution with client ID 0 passes whatever
    // client was asked for.
    if (client != 0 && e.client_id != 0 && e.client_id != client) continue;
    if (!symbol.empty() && symbol != e.contract.symbol) continue;
    if (!sec_type.empty() && sec_type != e.contract.sec_type) continue;
    if (!account.empty() && account != e.account) continue;
    // The request says BUY where executions say BOT. Any other non-empty side selects the
    // executions that are not BOT.
    if (!side.empty() && (side == "BUY") != (e.side == "BOT")) continue;
    send_execution(req_id, e, options_.repeat_listed_executions);
  }
  // Sent even when nothing matched, so the client knows the listing is over.
  send(msg_execution_end(req_id));
}

// execDetails and the commission report of one execution, each repeated as the faults ask.
void Session::send_execution(long req_id, const SimExecution& e, bool repeat) {
  // Both repeat options together give two rounds of one execution and two reports, six messages in
  // all.
  for (int i = 0; i < (repeat ? 2 : 1); ++i) {
    send(msg_execution(version_, req_id, e, options_.execution_time_zone));
    send(msg_commission_report(e));
    if (options_.repeat_commission_reports) send(msg_commission_report(e));
  }
}

void Session::hold_market_fills(bool held) {
  std::vector<Event> events;
  engine_.hold_market_fills(held, now(), events);
  apply(events);
}

void Session::add_other_client_order(SimOrder order) {
  std::vector<Event> events;
  // Forced on, because no later request from that other client will come to transmit the order.
  order.transmit = true;
  engine_.place_for_other_client(std::move(order), now(), events);
  apply_other_client(events);
}

void Session::fill_for_other_client(const std::string& symbol, const std::string& action,
                                    double quantity, int client_id) {
  SimOrder order;
  // Takes its ID from a separate counter, so it does not use up the IDs offered to the connected
  // client.
  order.order_id = next_other_client_id_++;
  order.client_id = client_id;
  order.contract.symbol = symbol;
  // The month held, so that the fill closes that month's position rather than open another.
  for (const auto& [book, p] : engine_.month_positions()) {
    // The first month with an open position wins. If none is held, the expiry stays empty.
    if (p.contract.symbol == symbol && p.quantity != 0) {
      order.contract.expiry = p.contract.expiry;
      break;
    }
  }
  order.action = action;
  order.quantity = quantity;
  order.order_type = "MKT";
  order.tif = "DAY";
  order.account = engine_.account();
  add_other_client_order(std::move(order));
}

// The connected client gets no order status, execution or error for these orders, only their
// effect on the account: portfolio, values and update time if it subscribed, and the P&L.
void Session::apply_other_client(const std::vector<Event>& events) {
  for (const auto& ev : events) {
    if (const auto* err = std::get_if<ErrorEvent>(&ev)) {
      log_line("other client's order refused: " + std::to_string(err->code) + " " + err->text);
    } else if (const auto* f = std::get_if<FillEvent>(&ev)) {
      log_line("other client's order " + std::to_string(f->order.order_id) +
               " Filled: " + f->execution.side + " " + qty_text(f->execution.shares) + " " +
               f->order.contract.symbol);
      if (account_updates_) {
        send_portfolio(f->position_key);
        send_account_values();
        send(msg_account_update_time(hhmm_text(now())));
      }
      send_pnl();
    }
  }
}

void Session::report_other_client(int client_id, long order_id, const std::string& status) {
  // A master client hears of every client's orders. Their reports carry that client's ID, and
  // their order IDs are that client's own count, which may be the asking client's too. Reports
  // only: the engine does not know the order, and the account does not change.
  SimOrder o;
  o.order_id = order_id;
  o.client_id = client_id;
  o.perm_id = 800000000 + order_id;
  o.contract = engine_.contract_for("MNQ", "202606");
  o.action = "BUY";
  o.quantity = 1;
  o.order_type = "MKT";
  o.tif = "DAY";
  o.account = engine_.account();
  const bool filled = status == "Filled";
  // Any status other than these two leaves the phase at Working, while the status message below
  // still carries the text as given.
  o.phase = filled                  ? OrderPhase::Filled
            : status == "Cancelled" ? OrderPhase::Cancelled
                                    : OrderPhase::Working;
  const double price = engine_.price_or_start("MNQ");
  if (filled) o.filled = 1, o.avg_fill_price = o.last_fill_price = price;
  send(msg_open_order(version_, o));
  send(msg_order_status(o, status));
  log_line("client " + std::to_string(client_id) + "'s order " + std::to_string(order_id) + " " +
           status + " reported");
  if (!filled) return;
  SimExecution e;
  // Built from client and order, so client 7 and order 12 give "0000c11e.7.12.01". Reporting the
  // same fill twice repeats the ID.
  e.exec_id = "0000c11e." + std::to_string(client_id) + "." + std::to_string(order_id) + ".01";
  e.order_id = order_id;
  e.client_id = client_id;
  e.perm_id = o.perm_id;
  e.contract = o.contract;
  e.side = "BOT";
  e.shares = e.cum_qty = 1;
  e.price = e.avg_price = price;
  e.time = now();
  e.account = o.account;
  e.commission = options_.commission_per_contract;
  // Request ID -1 marks an execution that answers no reqExecutions.
  send(msg_execution(version_, -1, e));
  send(msg_commission_report(e));
}

// Without a stream, logging is off. Each line is flushed, so the log is complete up to the last
// event even if the process ends abruptly.
void Session::log_line(const std::string& text) const {
  if (options_.log_stream == nullptr) return;
  std::fprintf(options_.log_stream, "[sim] %s\n", text.c_str());
  std::fflush(options_.log_stream);
}

}  // namespace quillon::sim
