#include "scenarios.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "fake_gateway.h"

namespace quillon::bench {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

constexpr auto kConnectTimeout = Ms(20000);
constexpr auto kStormTimeout = Ms(600000);
constexpr auto kOrderTimeout = Clock::duration(10s);
constexpr const char* kMarkerNlv = "1234567.5";
constexpr std::size_t kWarmupSignals = 50;

// IB's gateway answers more than 50 messages in a second with error 100, and the bridge holds a
// request back rather than exceed that. The harness keeps its signals below the limit, so that it
// measures the signal path and never the pacing wait: at most kPaceMessages requests in any
// kPaceWindow, with room for the spread between a write and the requests it causes.
constexpr std::size_t kPaceMessages = 45;
constexpr auto kPaceWindow = Clock::duration(1100ms);

// Signals go in bursts of up to kPaceMessages requests, back to back, and the next burst waits
// until the whole previous one has left the window. Sliding the window instead would space the
// signals of every later burst by short sleeps, and each sample would then start on threads that
// had just gone idle: on a VM that doubles the figure with wake-ups that no real burst of signals
// pays.
class Pacer {
 public:
  // Waits until `messages` more requests fit in the current burst, or a new burst may start,
  // then counts them as sent now.
  void before(std::size_t messages) {
    if (in_burst_ > 0 && in_burst_ + messages > kPaceMessages) {
      std::this_thread::sleep_until(last_sent_ + kPaceWindow);
      in_burst_ = 0;
    }
    last_sent_ = Clock::now();
    in_burst_ += messages;
  }

 private:
  Clock::time_point last_sent_{};
  std::size_t in_burst_ = 0;
};

bool starts_with(const std::string& s, std::string_view p) {
  return s.rfind(p, 0) == 0;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The bridge keeps its journal as a user's does, in a scratch file of this run rather than the
// user's own state directory, so the figures include the journal's cost.
std::string bench_journal_path() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() /
                      ("quillon-bench-journal-" + std::to_string(::getpid()) + ".sqlite");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(file.string() + suffix);
    }
    return file.string();
  }();
  return path;
}

std::vector<std::string> bridge_env(int port, int server_version) {
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
          std::string("IB_PROTOCOL=") + (server_version >= 201 ? "protobuf" : "text"),
          "IB_HOST=127.0.0.1",
          "IB_PORT=" + std::to_string(port),
          "IB_CLIENT_ID=0",
          "RISK_PCT=0.01",
          "CONTRACTS=MNQ,MES",
          "QUILLON_JOURNAL=" + bench_journal_path()};
}

std::unique_ptr<ChildProcess> spawn(Client client, int port, const Paths& paths, bool until_ready,
                                    const std::string& tag) {
  std::string file = tag;
  for (char& ch : file) {
    if (ch == '/' || ch == ' ' || ch == '@') ch = '_';
  }
  const std::string err = paths.scratch_dir + "/" + file + ".stderr";
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  switch (client) {
    case Client::Bridge:
      return std::make_unique<ChildProcess>(std::vector<std::string>{paths.quillon},
                                            bridge_env(port, paths.server_version), err);
    case Client::CReference: {
      std::vector<std::string> argv{paths.tick_ref, std::to_string(port)};
      if (until_ready) argv.push_back("--until-ready");
      return std::make_unique<ChildProcess>(argv, env, err);
    }
    case Client::Stoqey: {
      std::vector<std::string> argv{paths.node, paths.stoqey_js, std::to_string(port)};
      if (until_ready) argv.push_back("--until-ready");
      return std::make_unique<ChildProcess>(argv, env, err);
    }
  }
  throw std::logic_error("unknown client");
}

bool is_ready_line(Client client, const std::string& line) {
  if (client == Client::Bridge)
    return starts_with(line, R"({"type": "status", "status": "connected")");
  return line == "ready";
}

void stop_bridge(ChildProcess& child) {
  child.write_stdin("{\"type\": \"shutdown\"}\n");
  child.close_stdin();
  child.wait_exit(Ms(5000));
}

// One `tick` line of the bridge, checked against the storm: symbol, price on the storm's grid,
// and the price belongs to that symbol's request ID (even ticks are 100/MNQ, odd 101/MES).
bool parse_tick_line(const std::string& line, std::string& sym, double& price) {
  static constexpr std::string_view head = R"({"type": "tick", "contract": ")";
  if (!starts_with(line, head) || line.back() != '}') return false;
  const auto q = line.find('"', head.size());
  if (q == std::string::npos) return false;
  sym = line.substr(head.size(), q - head.size());
  static constexpr std::string_view mid = R"(", "price": )";
  if (line.compare(q, mid.size(), mid) != 0) return false;
  const char* b = line.data() + q + mid.size();
  const char* e = line.data() + line.size() - 1;
  auto res = std::from_chars(b, e, price);
  if (res.ec != std::errc() || res.ptr != e) return false;
  const double idx = (price - 20000.0) / 0.25;
  if (idx < 0 || idx != std::floor(idx) || idx >= 8192) return false;
  const bool even = static_cast<long>(idx) % 2 == 0;
  return (sym == "MNQ" && even) || (sym == "MES" && !even);
}

// Every line between "connected" and the marker's account line must be whole and well formed,
// every tick line a price of the storm that belongs to its symbol. Per symbol: the first tick of
// the storm gives the first line (it always passes the throttle); no two lines less than a second
// apart (0.9 s allowed for reading jitter); no more lines than one-second windows in the storm.
// Fewer lines than windows are reported, not failed: a reader that gets no core for over a second
// on a loaded machine rightly opens fewer windows, and the largest gap shows it.
std::string check_tick_lines(const std::vector<Line>& lines, std::size_t from, std::size_t to,
                             double storm_s, bool& ok) {
  struct Seen {
    std::vector<Clock::time_point> at;
    double first_price = 0;
  };
  std::map<std::string, Seen> by_sym;
  std::size_t bad = 0;
  for (std::size_t i = from; i < to; ++i) {
    std::string sym;
    double price = 0;
    const std::string& text = lines[i].text;
    if (!lines[i].whole || !starts_with(text, R"({"type": ")") || text.back() != '}') {
      ++bad;
      continue;
    }
    if (!starts_with(text, R"({"type": "tick")")) continue;  // a refresh from the start-up replies
    if (!parse_tick_line(text, sym, price)) {
      ++bad;
      continue;
    }
    auto& seen = by_sym[sym];
    if (seen.at.empty()) seen.first_price = price;
    seen.at.push_back(lines[i].at);
  }
  std::ostringstream note;
  ok = bad == 0 && by_sym.size() == 2;
  const long windows = static_cast<long>(std::floor(storm_s)) + 1;
  note << "tick lines";
  for (auto& [sym, seen] : by_sym) {
    double min_gap = 1e9, max_gap = 0;
    for (std::size_t k = 1; k < seen.at.size(); ++k) {
      const double gap = seconds(seen.at[k] - seen.at[k - 1]);
      min_gap = std::min(min_gap, gap);
      max_gap = std::max(max_gap, gap);
    }
    const double first_expected = FakeGateway::storm_price(sym == "MNQ" ? 0 : 1);
    const long n = static_cast<long>(seen.at.size());
    if (n > windows + 1 || seen.first_price != first_expected) ok = false;
    if (seen.at.size() > 1 && min_gap < 0.9) ok = false;
    note << " " << sym << "=" << n;
    if (seen.first_price != first_expected) note << " (first line not the first tick)";
    if (seen.at.size() > 1) {
      note << " (gaps " << std::round(min_gap * 1000) / 1000 << ".."
           << std::round(max_gap * 1000) / 1000 << " s)";
    }
  }
  note << ", " << windows << " windows";
  if (bad) note << ", " << bad << " malformed";
  return note.str();
}

long json_whole(const std::string& line, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 4);
  needle.push_back('"');
  needle.append(key);
  needle.append("\":");
  const auto k = line.find(needle);
  if (k == std::string::npos) return -1;
  return std::strtol(line.c_str() + k + needle.size(), nullptr, 10);  // strtol skips the blank
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto idx = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(idx, v.size() - 1)];
}

LatencyResult summarise(std::string what, const std::vector<double>& us, std::size_t wanted) {
  LatencyResult r;
  r.what = std::move(what);
  r.samples = us.size();
  r.p50_us = percentile(us, 0.50);
  r.p99_us = percentile(us, 0.99);
  r.max_us = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
  r.ok = us.size() == wanted;
  if (!r.ok) r.note = "only " + std::to_string(us.size()) + " of " + std::to_string(wanted);
  return r;
}

}  // namespace

const char* client_name(Client c) {
  switch (c) {
    case Client::Bridge:
      return "quillon";
    case Client::CReference:
      return "C reference";
    case Client::Stoqey:
      return "@stoqey/ib";
  }
  return "?";
}

ThroughputResult run_storm(Client client, std::uint64_t ticks, const Paths& paths) {
  ThroughputResult r;
  r.client = client;
  r.ticks = ticks;
  GatewayScript script;
  script.server_version = paths.server_version;
  script.storm_ticks = ticks;
  script.marker_nlv = kMarkerNlv;
  FakeGateway gw(script);
  auto child = spawn(client, gw.port(), paths, false, std::string("storm-") + client_name(client));
  const long ready = child->wait_line(
      [&](const std::string& l) { return is_ready_line(client, l); }, 0, kConnectTimeout);
  if (ready < 0 || !gw.wait_storm_ready(kConnectTimeout)) {
    r.note = "client never subscribed to both request IDs";
    return r;
  }
  std::this_thread::sleep_for(200ms);  // let the client finish its start-up requests
  const std::size_t first_line = child->line_count();
  const double cpu0 = child->cpu_seconds();
  gw.release_storm();

  const auto is_marker = [&](const std::string& l) {
    if (client == Client::Bridge) {
      return starts_with(l, R"({"type": "account", "net_liq": )" + std::string(kMarkerNlv));
    }
    return starts_with(l, R"({"ticks")");
  };
  const long end = child->wait_line(is_marker, first_line, kStormTimeout);
  if (end < 0) {
    r.note = "marker never seen";
    if (client == Client::Bridge) stop_bridge(*child);
    return r;
  }
  const double cpu1 = child->cpu_seconds();
  r.peak_rss_kib = child->peak_rss_kib();
  const auto lines = child->lines();
  const auto span = lines[static_cast<std::size_t>(end)].at - gw.storm_started();
  r.seconds = seconds(span);
  r.ticks_per_s = static_cast<double>(ticks) / r.seconds;
  r.cpu_s_per_million = (cpu1 - cpu0) / (static_cast<double>(ticks) / 1e6);

  if (client == Client::Bridge) {
    r.note = check_tick_lines(lines, first_line, static_cast<std::size_t>(end), r.seconds, r.ok);
    stop_bridge(*child);
  } else {
    const long counted = json_whole(lines[static_cast<std::size_t>(end)].text, "ticks");
    r.ok = counted == static_cast<long>(ticks);
    r.note = "counted " + std::to_string(counted) + " ticks";
    child->close_stdin();
  }
  return r;
}

std::vector<LatencyResult> run_latency(std::size_t signals, const Paths& paths) {
  GatewayScript script;
  script.server_version = paths.server_version;
  script.account_snapshot = true;
  FakeGateway gw(script);
  auto child = spawn(Client::Bridge, gw.port(), paths, false, "latency-quillon");
  const long pos = child->wait_line(
      [](const std::string& l) {
        return starts_with(l, R"({"type": "positions")") &&
               l.find(R"({"contract": "MNQ", "qty": 1})") != std::string::npos;
      },
      0, kConnectTimeout);
  const long ready =
      pos < 0 ? -1
              : child->wait_line(
                    [](const std::string& l) {
                      return starts_with(l, R"({"type": "validation", "can_trade": true)");
                    },
                    static_cast<std::size_t>(pos), kConnectTimeout);
  if (ready < 0) {
    stop_bridge(*child);
    LatencyResult fail;
    fail.what = "signal -> placeOrder";
    fail.note = "the bridge never became ready to trade";
    return {fail};
  }

  // The requests of the start-up (startApi, account updates, market data, executions, P&L).
  Pacer pacer;
  pacer.before(10);

  // Market orders for the held MNQ position: "position" -1 and 1 in turn. The gateway reports no
  // fill, so the reported position stays 1; each signal is one market order whether it is compared
  // with the report (SELL 3, BUY 1) or with the target of the orders in flight (SELL 4, BUY 4).
  const std::string market[] = {R"({"contract": "MNQ", "position": -1, "strategy": "p114"})"
                                "\n",
                                R"({"contract": "MNQ", "position": 1, "strategy": "p114"})"
                                "\n"};
  std::vector<double> market_us;
  std::size_t placed = gw.order_count();
  for (std::size_t i = 0; i < kWarmupSignals + signals; ++i) {
    pacer.before(1);
    const auto t0 = Clock::now();
    if (!child->write_stdin(market[i % 2])) break;
    const auto order = gw.wait_order(++placed, kOrderTimeout);
    if (!order) break;
    if (i >= kWarmupSignals) {
      market_us.push_back(std::chrono::duration<double, std::micro>(order->read_at - t0).count());
    }
  }

  // Bracket entry from flat in MES (sweep answered at once, then three orders), then "position" 0,
  // which closes it with one market order after cancelling the two exits, so that the next entry
  // starts from flat again. Only the entries are measured.
  const std::string bracket =
      R"({"contract": "MES", "position": 1, "price": 5000.25, "atr20": 12.5, "strategy": "p114"})"
      "\n";
  const std::string close = R"({"contract": "MES", "position": 0})"
                            "\n";
  const std::size_t brackets = std::max<std::size_t>(1, signals / 4);
  std::vector<double> entry_us, chain_us;
  placed = gw.order_count();
  for (std::size_t i = 0; i < kWarmupSignals + brackets; ++i) {
    pacer.before(4);
    const auto t0 = Clock::now();
    if (!child->write_stdin(bracket)) break;
    const auto entry = gw.wait_order(placed + 1, kOrderTimeout);
    const auto last = entry ? gw.wait_order(placed + 3, kOrderTimeout) : std::nullopt;
    if (!last) break;
    if (i >= kWarmupSignals) {
      entry_us.push_back(std::chrono::duration<double, std::micro>(entry->read_at - t0).count());
      chain_us.push_back(std::chrono::duration<double, std::micro>(last->read_at - t0).count());
    }
    pacer.before(3);
    if (!child->write_stdin(close) || !gw.wait_order(placed + 4, kOrderTimeout)) break;
    placed += 4;
  }
  stop_bridge(*child);
  return {summarise("signal -> placeOrder (market, held position)", market_us, signals),
          summarise("signal -> entry placeOrder (bracket from flat)", entry_us, brackets),
          summarise("signal -> third placeOrder (bracket from flat)", chain_us, brackets)};
}

namespace {

// One start of the client against a fresh gateway: milliseconds from spawn to its ready line.
std::optional<double> start_once(Client client, const Paths& paths) {
  GatewayScript script;
  script.server_version = paths.server_version;
  FakeGateway gw(script);
  auto child = spawn(client, gw.port(), paths, true, std::string("startup-") + client_name(client));
  const long ready = child->wait_line(
      [&](const std::string& l) { return is_ready_line(client, l); }, 0, kConnectTimeout);
  std::optional<double> ms;
  if (ready >= 0) {
    const auto at = child->lines()[static_cast<std::size_t>(ready)].at;
    ms = std::chrono::duration<double, std::milli>(at - child->started()).count();
  }
  if (client == Client::Bridge) stop_bridge(*child);
  return ms;
}

}  // namespace

std::vector<StartupResult> run_startup(const std::vector<Client>& clients, int runs,
                                       const Paths& paths) {
  // Rounds of one start per client, so that a machine that gets busier or quieter during the
  // measurement moves every client alike. Each round begins with the next client: whoever starts
  // right after Node.js has exited pays for what it left behind (about 1-2 ms here), and this
  // way every client pays it equally often.
  std::vector<std::vector<double>> ms(clients.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t k = 0; k < clients.size(); ++k) {
      const std::size_t c = (static_cast<std::size_t>(i) + k) % clients.size();
      if (auto t = start_once(clients[c], paths)) ms[c].push_back(*t);
    }
  }
  std::vector<StartupResult> results;
  for (std::size_t c = 0; c < clients.size(); ++c) {
    StartupResult r;
    r.client = clients[c];
    auto& v = ms[c];
    r.runs = static_cast<int>(v.size());
    r.ok = r.runs == runs;
    if (!v.empty()) {
      std::sort(v.begin(), v.end());
      r.median_ms = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
      r.min_ms = v.front();
      r.max_ms = v.back();
    }
    results.push_back(r);
  }
  return results;
}

}  // namespace quillon::bench
