#include "soak/runner.h"

#include <date/date.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"
#include "host/clock.h"
#include "host/json.h"
#include "journal/journal_open.h"
#include "process/bridge_process.h"
#include "soak/catalog_server.h"
#include "soak/invariants.h"

namespace quillon::soak {
namespace {

using namespace std::chrono;
using Steady = steady_clock;
namespace fs = std::filesystem;

constexpr int CLIENT_ID = 1;
constexpr auto QUIET = milliseconds(150);  // no new line or request for this long: settled
// A price step with no order of the bridge working: nothing can fill, the bridge at most passes
// the price on, so a shorter quiet does. Most of the night's steps are such.
constexpr auto IDLE_QUIET = milliseconds(40);
// After a signal: longer than the bridge's own pause between a sweep's cancels and its order.
constexpr auto SIGNAL_QUIET = milliseconds(700);
constexpr auto SETTLE_BOUND = seconds(8);            // at most this long per step
constexpr auto RECONNECT_BOUND = seconds(60);        // a reconnect after a restart or a drop
constexpr auto LATE_COMMISSION = milliseconds(500);  // a late commission report, real time
constexpr auto GATEWAY_DOWN = milliseconds(800);     // real time a restart refuses connections
// A restart with a price: the market moves there this long (simulated) after the gateway went
// down, while no client is connected.
constexpr auto JUMP_INTO_RESTART = minutes(3);

class Soak {
 public:
  Soak(const World& world, const RunOptions& options)
      : world_(world), options_(options), symbol_(world.options.symbol) {
    fs::create_directories(options_.out_dir);
    clock_file_ = (fs::path(options_.out_dir) / "faketime").string();
    sim_log_ = std::fopen((fs::path(options_.out_dir) / "gateway.log").c_str(), "w");
    sim::SimOptions o;
    o.tick_source = sim::TickSource::Manual;
    o.clock = world.events.empty() ? UtcTime{} : world.events.front().at - minutes(1);
    o.settle_at_expiry = true;
    o.server_version = options_.server_version;
    o.positions_per_month = true;  // as IB books them: the roll's seams show
    // The gateway's day ends at its own midnight (New York, the simulator's default), which the
    // world's restart "over midnight" spans.
    // The account holds other instruments under the traded symbol, as IB lists them.
    o.foreign_holdings = {{world.options.symbol, "FOP", 2, ""},
                          {world.options.symbol, "STK", 100, "NASDAQ"}};
    o.log_stream = sim_log_;
    for (auto& inst : o.instruments) {
      if (inst.symbol == symbol_) inst.start_price = world.options.start_price;
    }
    now_ = *o.clock;
    write_clock();
    sim_ = std::make_unique<sim::GatewaySim>(o);
    port_ = sim_->start();
    // Served for the whole run: every bridge process fetches it at its start.
    catalog_ = std::make_unique<CatalogServer>(catalog_body(
        world.options.strategy, DAY_CLOSE_ET, world.options.night_strategy, NIGHT_CLOSE_ET));
  }
  ~Soak() {
    if (bridge_) bridge_->kill(SIGKILL);
    bridge_.reset();
    sim_->stop();
    if (sim_log_ != nullptr) std::fclose(sim_log_);
  }

  int run() {
    const auto started = Steady::now();
    for (const auto& e : world_.events) {
      const auto began = Steady::now();
      step_to(e.at);
      play(e);
      sample();
      auto& cost = costs_[act_name(e.act)];
      cost.first += 1;
      cost.second += duration<double>(Steady::now() - began).count();
    }
    settle();
    checkpoint("end");
    if (bridge_) stop_bridge();
    finish(duration<double>(Steady::now() - started).count());
    int failed = 0;
    for (const auto& v : verdicts_) failed += v.held() ? 0 : 1;
    return failed;
  }

 private:
  // --- the clock ------------------------------------------------------------------------------
  void write_clock() {
    // libfaketime's absolute form, read in the bridge's time zone (UTC); written aside and
    // renamed, so that the bridge never reads half a file.
    const std::string tmp = clock_file_ + ".new";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << date::format("%Y-%m-%d %H:%M:%S", floor<seconds>(now_)) << "\n";
    }
    fs::rename(tmp, clock_file_);
  }
  void step_to(UtcTime t) {
    if (t <= now_) return;
    const auto before = sim_->month_positions();
    const std::size_t executions = sim_->execution_count();
    now_ = t;
    write_clock();
    sim_->set_clock(now_);
    // A month that went flat with no execution was settled at its expiry.
    if (sim_->execution_count() == executions) {
      const auto after = sim_->month_positions();
      for (const auto& [book, p] : before) {
        auto it = after.find(book);
        if (p.quantity != 0 && it != after.end() && it->second.quantity == 0) {
          record_.settlements.push_back({now_, book, p.quantity, target_.value_or(0)});
          marker("settle", "final settlement " + book);
        }
      }
    }
  }

  // --- the bridge -----------------------------------------------------------------------------
  // The world's broker has no trade of the month before the run, as if this bridge had served the
  // account since the month began: its journal is dated the day before the month's first, so the
  // bridge may state the month's P&L from it (a journal begun mid-month gives null, never a
  // guess).
  void begin_journal_before_the_month(const std::string& path) {
    using namespace std::chrono;
    // With now_ at 2027-03-15 12:00 UTC, first is 2027-03-01 and the journal is opened under a
    // clock standing at 2027-02-28 00:00.
    const year_month_day today{floor<days>(now_)};
    const sys_days first{today.year() / today.month() / 1};
    FakeClock clock(UtcMicros{first - days(1)});
    const journal::OpenedJournal opened = journal::open_journal(path, clock);
    if (opened.db == nullptr || !opened.problems.empty()) {
      throw std::runtime_error("cannot begin the soak's journal at " + path);
    }
  }

  // The bridge's environment, also that of the `quillon halt` / `resume` commands.
  testing::EnvChanges bridge_env() const {
    const std::string journal_path = (fs::path(options_.out_dir) / "journal.sqlite").string();
    testing::EnvChanges env{
        {"IB_HOST", "127.0.0.1"},
        {"IB_PORT", std::to_string(port_)},
        {"IB_CLIENT_ID", std::to_string(CLIENT_ID)},
        {"RISK_PCT", "0.007"},  // one contract per unit of position at this account's size
        {"CONTRACTS", symbol_},
        {"IB_RECONNECT", "1"},
        {"QUILLON_JOURNAL", journal_path},
        {"TZ", "UTC"},
        {"LD_PRELOAD", options_.faketime_lib},
        {"FAKETIME_TIMESTAMP_FILE", clock_file_},
        {"FAKETIME_NO_CACHE", "1"},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        {"EC2_REST_URL", catalog_->url()},
        {"no_proxy", "127.0.0.1"},  // the catalog is on loopback whatever proxy is set
        {"NO_PROXY", "127.0.0.1"},
    };
    // A soak at 201 and up is one of the protobuf protocol: the bridge is asked to offer it at once
    // (its default offers text first, which the simulator answers too). A bridge without the
    // setting ignores it.
    if (options_.server_version >= 201) env.emplace("IB_PROTOCOL", "protobuf");
    if (world_.max_daily_loss > 0) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%.1f", world_.max_daily_loss);
      env.emplace("MAX_DAILY_LOSS", limit);
    }
    if (world_.protect_changes) env.emplace("PROTECT_CHANGES", "1");
    return env;
  }
  void start_bridge() {
    const std::string journal_path = (fs::path(options_.out_dir) / "journal.sqlite").string();
    if (!fs::exists(journal_path)) begin_journal_before_the_month(journal_path);
    bridge_ = std::make_unique<testing::ChildProcess>(options_.bridge, std::vector<std::string>{},
                                                      bridge_env());
    ++run_;
    paused_ = false;
    connected_ = false;
    readiness_.clear();
    seen_connect_in_run_ = false;
    after_restart_ = true;
    month_pnl_known_ = false;
    month_pnl_.reset();
    marker("start", "bridge process " + std::to_string(run_) + " started");
    wait_connected();
    settle();
  }
  void stop_bridge() {
    if (paused_) bridge_->pause_stdout(false);
    paused_ = false;
    bridge_->write_stdin("{\"type\": \"shutdown\"}\n");
    bridge_->close_stdin();
    end_bridge(true);
  }
  void kill_bridge() {
    bridge_->kill(SIGKILL);
    // What the bridge wrote before it died waits in the pipe: a host learns of the end by reading
    // to its end, paused or not.
    if (paused_) bridge_->pause_stdout(false);
    paused_ = false;
    end_bridge(false);
  }
  void end_bridge(bool by_host) {
    ProcessEnd end;
    end.run = run_;
    end.closed_by_host = by_host;
    end.at = now_;
    end.exit_code = bridge_->wait_exit(seconds(20));
    if (!end.exit_code) {
      bridge_->kill(SIGKILL);
      bridge_->wait_exit(seconds(5));
    }
    drain();
    record_.ends.push_back(end);
    const std::string text = bridge_->stdout_text();
    const std::size_t last = text.rfind('\n');
    record_.stdout_fragments.resize(static_cast<std::size_t>(run_) + 1);
    record_.stdout_fragments[static_cast<std::size_t>(run_)] =
        last == std::string::npos ? text : text.substr(last + 1);
    const std::string base =
        (fs::path(options_.out_dir) / ("bridge-" + std::to_string(run_))).string();
    std::ofstream(base + ".stdout") << text;
    std::ofstream(base + ".stderr") << bridge_->stderr_text();
    bridge_.reset();
    connected_ = false;
    marker(by_host ? "stop" : "kill",
           std::string(by_host ? "host closed" : "SIGKILL to") + " bridge process " +
               std::to_string(run_) +
               (end.exit_code ? " (exit " + std::to_string(*end.exit_code) + ")" : ""));
  }

  // Reads every stdout line the host can read now.
  void drain() {
    if (!bridge_) return;
    while (!paused_) {
      auto line = bridge_->read_stdout_line(milliseconds(0));
      if (!line) break;
      on_line(*line);
    }
  }
  void on_line(const std::string& text) {
    record_.stdout_lines.push_back({run_, now_, text});
    try {
      const json::Value v = json::parse(text);
      const json::Value* type = v.is_object() ? v.find("type") : nullptr;
      if (type == nullptr || !type->is_string()) return;
      if (type->as_string() == "status") {
        const json::Value* st = v.find("status");
        const json::Value* msg = v.find("message");
        const std::string s = st != nullptr && st->is_string() ? st->as_string() : "";
        const std::string m = msg != nullptr && msg->is_string() ? msg->as_string() : "";
        // "Prices for SYM stopped / flow again" repeat the host's last status: not readiness.
        const bool prices_line = m.rfind("Prices for ", 0) == 0;
        if (!prices_line && (s == "connected" || s == "running" || s == "blocked")) readiness_ = s;
        // Reducing stands in place of running: only signals toward zero are taken.
        if (s == "running" && m.rfind("Trading reducing", 0) == 0) readiness_ = "reducing";
        if (s == "connected") {
          if (seen_connect_in_run_) after_restart_ = true;
          seen_connect_in_run_ = true;
          connected_ = true;
        } else if (m == "Connection to IB Gateway closed" || m == "IB Gateway not responding") {
          connected_ = false;
          readiness_.clear();
        }
      } else if (type->as_string() == "account") {
        month_pnl_known_ = true;
        const json::Value* m = v.find("realized_pnl_month");
        if (m != nullptr && m->is_number()) {
          month_pnl_ = m->is_integer() ? static_cast<double>(m->as_integer()) : m->as_real();
        } else {
          month_pnl_.reset();
        }
      }
    } catch (const std::exception&) {
    }
  }
  // Waits until neither the bridge nor the gateway has done anything for QUIET.
  void settle(milliseconds quiet = QUIET) {
    const auto bound = Steady::now() + SETTLE_BOUND;
    std::size_t last_out = 0, last_err = 0, last_req = 0;
    auto quiet_since = Steady::now();
    while (Steady::now() < bound) {
      drain();
      const std::size_t out = record_.stdout_lines.size();
      const std::size_t err = bridge_ ? bridge_->stderr_lines().size() : 0;
      const std::size_t req = sim_->request_count();
      // Late reports (a commission report held back) are late among the gateway's words, not
      // lost: the world moves on only once they are out.
      if (out != last_out || err != last_err || req != last_req || sim_->late_frames_pending()) {
        last_out = out;
        last_err = err;
        last_req = req;
        quiet_since = Steady::now();
      } else if (Steady::now() - quiet_since >= quiet) {
        return;
      }
      std::this_thread::sleep_for(milliseconds(25));
    }
  }
  void wait_connected() {
    if (!bridge_) return;
    const auto bound = Steady::now() + RECONNECT_BOUND;
    const bool was_paused = paused_;
    if (was_paused) {  // the host reads again to learn that the bridge is back
      bridge_->pause_stdout(false);
      paused_ = false;
    }
    while (!connected_ && Steady::now() < bound) {
      drain();
      if (!bridge_->stdout_lines().empty() && bridge_->wait_exit(milliseconds(0))) break;
      std::this_thread::sleep_for(milliseconds(25));
    }
    if (!connected_)
      marker("fault",
             "bridge not connected after " + std::to_string(RECONNECT_BOUND.count()) + " s");
  }

  // --- the world's events ---------------------------------------------------------------------
  void play(const WorldEvent& e) {
    switch (e.act) {
      case Act::Price: {
        bool working = false;
        for (const auto& o : sim_->orders()) {
          working = working || (o.client_id == CLIENT_ID && !o.done());
        }
        sim_->push_tick(symbol_, e.price);
        settle(working ? QUIET : IDLE_QUIET);
        break;
      }
      case Act::Signal:
        ++signals_;
        if (!bridge_) break;  // nobody to send it to; the host knows its bridge is closed
        if (e.target) {
          target_ = e.target;
          target_line_ = record_.stdout_lines.size();
        }
        if (e.target) {
          record_.signals.push_back({now_, record_.stdout_lines.size(),
                                     readiness_ == "running" && !paused_, *e.target, e.label});
        }
        bridge_->write_stdin(e.line + "\n");
        settle(SIGNAL_QUIET);
        checkpoint("signal");
        break;
      case Act::GatewayRestart: {
        marker("restart",
               "gateway restart (" + e.label + ", " + std::to_string(e.minutes) + " min)");
        if (e.refuse_version != 0) sim_->answer_version(e.refuse_version);
        sim_->restart(GATEWAY_DOWN);
        if (e.price != 0) {
          // Before the bridge can be back: what the market does now fills with nobody told.
          step_to(e.at + JUMP_INTO_RESTART);
          char text[64];
          std::snprintf(text, sizeof text, "price %.2f while the gateway is down", e.price);
          marker("jump", text);
          sim_->push_tick(symbol_, e.price);
        }
        step_to(e.at + minutes(e.minutes));
        const auto bound = Steady::now() + seconds(10);
        while (!sim_->accepting() && Steady::now() < bound)
          std::this_thread::sleep_for(milliseconds(20));
        if (e.refuse_version != 0) await_version_refusal();
        settle_reconnect();
        break;
      }
      case Act::Link:
        play_link(e.notice);
        break;
      case Act::Halt:
      case Act::Resume:
        trading_state(e.act == Act::Halt ? "halt" : "resume", e.line);
        break;
      case Act::Reports: {
        const bool repeats = (e.nth & REPORT_REPEATS) != 0;
        sim_->repeat_executions(repeats, repeats);
        sim_->repeat_commission_reports(repeats);
        sim_->set_commission_reports_delay(
            (e.nth & REPORT_LATE_COMMISSIONS) != 0 ? LATE_COMMISSION : milliseconds(0));
        sim_->split_fills((e.nth & REPORT_SPLIT_FILLS) != 0);
        marker("reports", "report faults " + std::to_string(e.nth));
        break;
      }
      case Act::OtherClose: {
        double held = 0;
        std::string month;
        for (const auto& [book, p] : sim_->month_positions()) {
          if (p.contract.symbol == symbol_ && p.quantity != 0) held += p.quantity;
        }
        if (held == 0) break;
        marker("other", "another client closes " + symbol_ + " " + std::to_string(held));
        record_.other_fills.push_back({now_, held});
        sim_->fill_for_other_client(symbol_, held > 0 ? "SELL" : "BUY", std::fabs(held));
        settle();
        checkpoint("other-client");
        break;
      }
      case Act::GatewayDrop:
        marker("drop", "connection dropped");
        sim_->close_connection();
        settle_reconnect();
        break;
      case Act::BridgeStop:
        if (bridge_) stop_bridge();
        break;
      case Act::BridgeStart:
        if (!bridge_) start_bridge();
        break;
      case Act::BridgeKill:
        if (bridge_) kill_bridge();
        break;
      case Act::Refuse:
        marker("refuse", "next placeOrder " + std::to_string(e.nth) + " refused (201)");
        sim_->reject_order(static_cast<std::size_t>(e.nth), 201,
                           "Order rejected - reason:soak refusal");
        break;
      case Act::BrokerCancel: {
        for (const auto& o : sim_->orders()) {
          if (o.client_id == CLIENT_ID && o.order_type == "STP" &&
              o.phase == sim::OrderPhase::Working) {
            record_.broker_cancels.push_back({now_, "broker-cancel", o.order_id, connected_});
            marker("cancel", "broker cancels stop " + std::to_string(o.order_id));
            sim_->broker_cancel(o.order_id);
            settle();
            break;
          }
        }
        break;
      }
      case Act::HostPause:
        if (bridge_ && !paused_) {
          drain();
          bridge_->pause_stdout(true);
          paused_ = true;
          marker("pause", "host stops reading stdout");
        }
        break;
      case Act::HostResume:
        if (bridge_ && paused_) {
          bridge_->pause_stdout(false);
          paused_ = false;
          settle();
        }
        break;
      case Act::Evening:
        settle();
        checkpoint("evening");
        break;
    }
  }
  // The gateway answers the next handshakes at a version the bridge does not speak: until the
  // bridge said so on stdout (or a bound), then it is served again.
  void await_version_refusal() {
    const std::size_t from = record_.stdout_lines.size();
    const auto bound = Steady::now() + seconds(30);
    bool said = false;
    while (!said && bridge_ && Steady::now() < bound) {
      drain();
      for (std::size_t i = from; i < record_.stdout_lines.size() && !said; ++i) {
        said = record_.stdout_lines[i].text.find("refused the reconnection") != std::string::npos;
      }
      if (!said) std::this_thread::sleep_for(milliseconds(25));
    }
    if (bridge_) record_.version_refusals.push_back({now_, from, said});
    marker("version", std::string("gateway refused the bridge's version") +
                          (said ? "" : " (no line said so)"));
    sim_->answer_version(std::nullopt);
  }
  // A person at a terminal: `quillon halt [MODE]` or `quillon resume` on the bridge's journal,
  // then the running bridge's line saying so (it reads the state every 200 ms).
  void trading_state(const std::string& command, const std::string& mode) {
    std::vector<std::string> args{command};
    if (!mode.empty()) args.push_back(mode);
    testing::ChildProcess cli(options_.bridge, args, bridge_env());
    cli.close_stdin();
    const auto code = cli.wait_exit(seconds(20));
    marker("state", "quillon " + command + (mode.empty() ? "" : " " + mode) +
                        (code == 0 ? "" : " (exit " + (code ? std::to_string(*code) : "?") + ")"));
    if (!bridge_) return;
    const std::size_t from = record_.stdout_lines.size();
    const auto bound = Steady::now() + seconds(3);
    bool said = false;
    while (!said && !paused_ && Steady::now() < bound) {
      drain();
      for (std::size_t i = from; i < record_.stdout_lines.size() && !said; ++i) {
        said = record_.stdout_lines[i].text.find("\"Trading ") != std::string::npos;
      }
      if (!said) std::this_thread::sleep_for(milliseconds(25));
    }
    settle();
  }
  void play_link(Notice notice) {
    using sim::LinkNotice;
    marker("link", std::string("gateway notice ") + notice_name(notice));
    switch (notice) {
      case Notice::LinkLost:
        link_lost_from_ = sim_->requests("placeOrder").size();
        link_lost_at_ = now_;
        sim_->link_notice(LinkNotice::Lost);
        break;
      case Notice::LinkBack:
      case Notice::LinkBackDataLost:
        if (link_lost_from_) {
          record_.link_losses.push_back(
              {*link_lost_at_, now_, *link_lost_from_, sim_->requests("placeOrder").size()});
        }
        link_lost_from_.reset();
        link_lost_at_.reset();
        sim_->link_notice(notice == Notice::LinkBack ? LinkNotice::Restored
                                                     : LinkNotice::RestoredDataLost);
        break;
      case Notice::FarmDown:
      case Notice::Competing:
        record_.price_stops.push_back(
            {now_, record_.stdout_lines.size(), bridge_ != nullptr && connected_, !paused_});
        sim_->link_notice(notice == Notice::FarmDown ? LinkNotice::FarmBroken
                                                     : LinkNotice::CompetingSession);
        break;
      case Notice::FarmUp:
        sim_->link_notice(LinkNotice::FarmOk);
        break;
      case Notice::None:
        break;
    }
    settle();
  }
  void settle_reconnect() {
    if (bridge_) {
      connected_ = false;
      drain();
      // The closed status may still be on its way; wait for the new "connected" only.
      wait_connected();
    }
    settle();
  }

  // --- what is recorded -----------------------------------------------------------------------
  void checkpoint(const std::string& label) {
    drain();
    Checkpoint cp;
    cp.at = now_;
    cp.label = label;
    cp.bridge_up = bridge_ != nullptr && connected_;
    cp.after_restart = after_restart_ && cp.bridge_up;
    if (cp.bridge_up) after_restart_ = false;
    cp.lines_seen = record_.stdout_lines.size();
    cp.host_reading = !paused_;
    for (const auto& o : sim_->orders()) {
      if (o.client_id == CLIENT_ID &&
          (o.phase == sim::OrderPhase::Working || o.phase == sim::OrderPhase::PreSubmitted)) {
        cp.open_orders.push_back(o);
      }
    }
    cp.months = sim_->month_positions();
    cp.sim_realized = broker_month_realized(sim_->executions(), CLIENT_ID, now_);
    cp.target = target_;
    cp.target_line = target_line_;
    cp.bridge_month_pnl = month_pnl_;
    cp.bridge_month_pnl_known = month_pnl_known_;
    record_.checkpoints.push_back(std::move(cp));
  }
  void sample() {
    Sample s;
    s.at = now_;
    s.price = sim_->last_price(symbol_).value_or(world_.options.start_price);
    s.target = target_.value_or(0);
    for (const auto& [book, p] : sim_->month_positions()) {
      if (p.contract.symbol == symbol_) s.position += p.quantity;
    }
    // The broker's month only when an execution came or the month turned: over a year the
    // executions are thousands and the samples tens of thousands.
    const std::size_t executions = sim_->execution_count();
    const year_month_day today{floor<days>(now_)};
    if (executions != sampled_executions_ || today.month() != sampled_month_) {
      sampled_month_pnl_ = broker_month_realized(sim_->executions(), CLIENT_ID, now_);
      sampled_executions_ = executions;
      sampled_month_ = today.month();
    }
    s.month_pnl = sampled_month_pnl_;
    if (bridge_ && month_pnl_known_) s.bridge_month_pnl = month_pnl_;
    samples_.push_back(s);
  }
  void marker(const std::string& kind, const std::string& text) {
    markers_.push_back({now_, kind, text});
  }

  void finish(double wall_seconds) {
    record_.symbol = symbol_;
    record_.client_id = CLIENT_ID;
    record_.stdout_fragments.resize(static_cast<std::size_t>(run_) + 1);
    record_.orders = sim_->orders();
    record_.executions = sim_->executions();
    for (const auto& r : sim_->requests("placeOrder")) {
      try {
        record_.place_order_ids.push_back(std::stol(r.field("orderId")));
      } catch (const std::exception&) {
      }
    }
    record_.refused_order_ids = sim_->refused_order_ids();
    verdicts_ = check_invariants(record_);
    ReportInput in;
    in.world = world_.options;
    in.days = world_.days;
    in.verdicts = verdicts_;
    in.samples = samples_;
    in.markers = markers_;
    in.wall_seconds = wall_seconds;
    in.command = options_.command;
    int restarts = 0, kills = 0, closes = 0;
    for (const auto& m : markers_) {
      restarts += m.kind == "restart" ? 1 : 0;
      kills += m.kind == "kill" ? 1 : 0;
      closes += m.kind == "stop" ? 1 : 0;
    }
    in.counts = {
        "trading days: " + std::to_string(world_.days.size()),
        "signals written: " + std::to_string(signals_),
        "bridge processes: " + std::to_string(run_ + 1) + " (" + std::to_string(closes) +
            " closed by the host, " + std::to_string(kills) + " killed)",
        "gateway restarts: " + std::to_string(restarts),
        "strategy catalog: " + catalog_->url() + "/pricing-policy, " +
            std::to_string(catalog_->requests()) + " GET(s) answered",
        "executions at the broker: " + std::to_string(record_.executions.size()),
        "stdout lines read: " + std::to_string(record_.stdout_lines.size()),
        "checkpoints: " + std::to_string(record_.checkpoints.size()),
    };
    {
      char limit[32] = "unset";
      if (world_.max_daily_loss > 0) {
        std::snprintf(limit, sizeof limit, "%.1f", world_.max_daily_loss);
      }
      char text[96];
      std::snprintf(text, sizeof text, "bridge settings: MAX_DAILY_LOSS=%s, PROTECT_CHANGES=%s",
                    limit, world_.protect_changes ? "1" : "0");
      in.counts.insert(in.counts.begin() + 1, text);
    }
    // Where the wall time went, per kind of event: what a simulated day costs.
    for (const auto& [kind, cost] : costs_) {
      char text[160];
      std::snprintf(text, sizeof text, "wall time in %s: %.1f s over %d (%.0f ms each)",
                    kind.c_str(), cost.second, cost.first,
                    cost.first == 0 ? 0.0 : 1000.0 * cost.second / cost.first);
      in.counts.push_back(text);
    }
    const fs::path dir(options_.out_dir);
    std::ofstream(dir / "report.md") << report_markdown(in);
    std::ofstream(dir / "soak.svg") << report_svg(in);
    std::ofstream(dir / "world.txt") << describe_world(world_);
    std::ofstream checks(dir / "checkpoints.txt");
    for (const auto& cp : record_.checkpoints) {
      checks << time_text(cp.at) << " " << cp.label << " up=" << cp.bridge_up
             << " target=" << (cp.target ? std::to_string(*cp.target) : "-")
             << " open=" << cp.open_orders.size() << " realized=" << cp.sim_realized
             << " bridge_month="
             << (cp.bridge_month_pnl ? std::to_string(*cp.bridge_month_pnl) : "null");
      for (const auto& [book, p] : cp.months) checks << " [" << book << " " << p.quantity << "]";
      checks << "\n";
    }
  }

  const World& world_;
  RunOptions options_;
  std::string symbol_;
  std::string clock_file_;
  std::FILE* sim_log_ = nullptr;
  std::unique_ptr<sim::GatewaySim> sim_;
  int port_ = 0;
  std::unique_ptr<CatalogServer> catalog_;
  UtcTime now_{};

  std::unique_ptr<testing::ChildProcess> bridge_;
  int run_ = -1;
  bool paused_ = false;
  bool connected_ = false;
  bool seen_connect_in_run_ = false;
  bool after_restart_ = false;
  bool month_pnl_known_ = false;
  std::optional<double> month_pnl_;
  std::optional<long> target_;
  std::size_t target_line_ = 0;
  int signals_ = 0;
  std::string readiness_;  // the last connected/running/blocked status the host read
  std::optional<std::size_t> link_lost_from_;  // placeOrders logged when the link was lost
  std::optional<UtcTime> link_lost_at_;
  std::map<std::string, std::pair<int, double>> costs_;  // per kind of event: count, seconds
  std::size_t sampled_executions_ = 0;
  std::chrono::month sampled_month_{};
  double sampled_month_pnl_ = 0;

  Record record_;
  std::vector<Verdict> verdicts_;
  std::vector<Sample> samples_;
  std::vector<Marker> markers_;
};

}  // namespace

// The count is computed before soak is destroyed, and the destructor then stops the simulator and
// closes its log before the caller gets the result.
int run_soak(const World& world, const RunOptions& options) {
  Soak soak(world, options);
  return soak.run();
}

}  // namespace quillon::soak
