/*
 * Runs a TCP server for one client at a time on the loopback address, in its own thread, while
 * other threads steer and inspect it. The loop in Impl::run passes received bytes to the session,
 * runs its timers and sends what it has queued. Calls that change something take the same mutex,
 * act on the session and write to a pipe that ends the loop's poll, so new output leaves promptly.
 * Waiting calls sleep on a condition variable notified after each full pass. stop joins the thread
 * before closing the descriptors it polls.
 */
#include "gateway_sim/gateway_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "gateway_sim/messages.h"
#include "gateway_sim/session.h"
#include "gateway_sim/wire.h"

namespace quillon::sim {

using Steady = std::chrono::steady_clock;

// State shared by the server thread and the calling threads. The mutex is not recursive: code that
// holds it must not call a GatewaySim method that locks it again.
struct GatewaySim::Impl {
  explicit Impl(SimOptions o) : session(std::move(o)) {}

  Session session;  // guarded by mu
  mutable std::mutex mu;
  // Paired with mu; mutable, like mu, so that const queries can lock and wait.
  mutable std::condition_variable cv;
  // -1 while no listener is open: before start, after stop and during a restart. After a restart
  // the server thread opens the new one.
  int listen_fd = -1;
  int wake_r = -1;
  // The write end of the wake pipe; -1 tells SIM_LOCKED that there is no loop to wake.
  int wake_w = -1;
  std::thread thread;
  bool stopping = false;  // guarded by mu
  // The port really bound, not the one asked for, so that a restart after start(0) comes back on
  // the same number.
  int port = 0;
  // While restarting: listen_fd is closed and nothing listens until then. Guarded by mu.
  std::optional<Steady::time_point> down_until;
  int restarts = 0;  // guarded by mu

  void wake() const {
    const char c = 1;
    // The result can be ignored: the pipe is non-blocking, and if it is full, its unread bytes
    // already make the next poll return.
    [[maybe_unused]] auto n = ::write(wake_w, &c, 1);
  }
  void run();
};

namespace {

// Checked before each send, so the last send of a pass may go beyond it: with 200 KiB written
// another send is made, with 256 KiB none.
constexpr std::size_t kWritePerPass = 256 * 1024;

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

GatewaySim::GatewaySim(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here
// when the caller has not called stop.
GatewaySim::~GatewaySim() {
  stop();
}

namespace {

// A non-blocking listening socket on 127.0.0.1:`port` (0: a free one). Throws when it cannot bind.
int listen_on(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // Without SO_REUSEADDR, a restart could fail to bind its old port while closed connections
  // linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // The text is taken before close, which may overwrite errno.
    const std::string err = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("bind/listen 127.0.0.1:" + std::to_string(port) + ": " + err);
  }
  // A pending connection can vanish between poll and accept4; a blocking listener would then stall
  // the loop with the mutex held.
  set_nonblocking(fd);
  return fd;
}

// Asks the kernel for the port, since binding to port 0 leaves the choice to it.
int bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

// Opens the listener and the wake pipe before the thread exists, so the loop finds both ready. On
// a running server it returns the current port and ignores the argument. Throws when the socket,
// the bind or the pipe fails.
int GatewaySim::start(int port) {
  if (impl_->thread.joinable()) return port_;
  int fd = listen_on(port);
  port_ = bound_port(fd);
  int pipe_fds[2];
  // Non-blocking matters at both ends: the loop reads until the pipe is empty, and wake must not
  // block its caller.
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    ::close(fd);
    throw std::runtime_error("pipe2 failed");
  }
  impl_->listen_fd = fd;
  impl_->wake_r = pipe_fds[0];
  impl_->wake_w = pipe_fds[1];
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = false;
    impl_->port = port_;
    impl_->session.start_timers(Steady::now());
  }
  impl_->thread = std::thread([this] { impl_->run(); });
  return port_;
}

// Ends the thread, then releases what it used. Does nothing when no thread runs, so a second call,
// or the destructor after an explicit stop, has no effect.
void GatewaySim::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  {
    // The lock must be released before the join: the thread needs it to see stopping, and would
    // otherwise wait for ever.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->wake();
  impl_->thread.join();
  // Already -1 when stop comes during a restart.
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  ::close(impl_->wake_r);
  ::close(impl_->wake_w);
  impl_->listen_fd = impl_->wake_r = impl_->wake_w = -1;
  std::lock_guard lock(impl_->mu);
  // The waiters are notified after the drop, so that wait_for_disconnect sees the connection gone.
  impl_->session.drop_connection();
  impl_->cv.notify_all();
}

// Each pass has three stages: under the lock it chooses what to poll, without the lock it polls,
// and under the lock again it handles input, timers and output. Other threads get in during the
// poll, so what was read before it is checked again afterwards.
void GatewaySim::Impl::run() {
  std::vector<char> buf(64 * 1024);
  for (;;) {
    pollfd fds[3];
    int n = 0;
    int client_fd = -1;
    int listening = -1;
    {
      std::lock_guard lock(mu);
      if (stopping) return;
      // When the restart pause is over, the listener is bound again. listen_on throws if the port
      // is taken; down_until then stays set, which is what brings the next pass back here.
      if (down_until && Steady::now() >= *down_until) {
        try {
          listen_fd = listen_on(port);
          down_until.reset();
          session.log_event("accepting connections again");
        } catch (const std::exception&) {  // the port is still taken: try again on the next pass
        }
      }
      client_fd = session.fd();
      listening = listen_fd;
      fds[n++] = {wake_r, POLLIN, 0};
      if (client_fd >= 0) {
        // POLLOUT is asked for only with output queued; an idle socket is nearly always writable,
        // and poll would return at once on every pass.
        const short events = POLLIN | (session.has_output() ? POLLOUT : 0);
        fds[n++] = {client_fd, events, 0};
      } else if (listening >= 0) {
        // The listener is polled only without a client, so further connections wait in the
        // kernel's backlog until the present one ends. During a restart neither is polled, and n
        // stays 1.
        fds[n++] = {listening, POLLIN, 0};
      }
    }
    ::poll(fds, static_cast<nfds_t>(n), 10);
    // Drains all wake bytes at once; several calls made during one pass need only one more pass.
    if (fds[0].revents & POLLIN) {
      while (::read(wake_r, buf.data(), buf.size()) > 0) {
      }
    }
    std::lock_guard lock(mu);
    // stop may have been called during the poll.
    if (stopping) return;
    // restart may have closed the listener during the poll, so the descriptor polled must still be
    // the current one.
    if (client_fd < 0 && n > 1 && listening == listen_fd && (fds[1].revents & POLLIN)) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        // Turns off Nagle's algorithm, so small frames leave without waiting for earlier ones to
        // be acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        session.attach(fd);
        cv.notify_all();
      }
    } else if (client_fd >= 0 && client_fd == session.fd()) {
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        // One recv of at most 64 KiB per pass; poll reports the socket again if more is waiting.
        // Zero means that the client closed its side, while EAGAIN and EINTR leave the connection
        // as it is.
        ssize_t got = ::recv(client_fd, buf.data(), buf.size(), 0);
        if (got > 0) {
          session.on_bytes(std::string_view(buf.data(), static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          session.drop_connection();
        }
      }
    }
    // Timers run before the writing, so output they queue can go out in the same pass. They run
    // without traffic too, as the poll waits 10 ms at most.
    session.on_timer(Steady::now());
    // One pass writes at most kWritePerPass bytes, so that a storm the client keeps up with
    // cannot keep the loop from reading the client's requests.
    std::size_t written = 0;
    while (session.fd() >= 0 && session.has_output() && written < kWritePerPass) {
      const std::string_view out = session.output();
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // could end the whole process.
      ssize_t sent = ::send(session.fd(), out.data(), out.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        written += static_cast<std::size_t>(sent);
        session.consume_output(static_cast<std::size_t>(sent));
        // Called after each successful send, so the session can queue more while the socket still
        // accepts data.
        session.refill(Steady::now());
        continue;
      }
      // The socket buffer is full or the call was interrupted: the unsent bytes stay queued for a
      // later pass.
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      session.drop_connection();
    }
    // A requested close waits until the queue is empty, so the client is sent everything queued
    // before it.
    if (session.fd() >= 0 && session.close_requested() && !session.has_output()) {
      session.drop_connection();
    }
    cv.notify_all();
  }
}

// --- the public API: each call takes the lock, asks the session, wakes the server thread ------

#define SIM_LOCKED(expr)                   \
  do {                                     \
    {                                      \
      std::lock_guard lock_(impl_->mu);    \
      expr;                                \
    }                                      \
    if (impl_->wake_w >= 0) impl_->wake(); \
  } while (0)

// Returns a copy made under the lock, which the caller can read while the server goes on logging.
std::vector<Request> GatewaySim::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.log();
}

std::size_t GatewaySim::request_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.log().size();
}

std::vector<Request> GatewaySim::requests(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  std::vector<Request> out;
  for (const auto& r : impl_->session.log()) {
    if (r.name == name) out.push_back(r);
  }
  return out;
}

// The predicate runs with the mutex held, so it must read only the log it is given: calling a
// GatewaySim method from it would deadlock. It is tested at once and again after each
// notification; the result is false if it still fails at the timeout.
bool GatewaySim::wait_for(const std::function<bool(const std::vector<Request>&)>& pred,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return pred(impl_->session.log()); });
}

// Counts matching entries over the whole log, earlier ones included: with one already logged,
// waiting for one more takes a count of 2. A count of 0 succeeds at once.
bool GatewaySim::wait_for_requests(const std::string& name, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
  return wait_for(
      [&](const std::vector<Request>& log) {
        std::size_t n = 0;
        for (const auto& r : log) n += r.name == name ? 1 : 0;
        return n >= count;
      },
      timeout);
}

bool GatewaySim::connected() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.fd() >= 0;
}

int GatewaySim::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.connections();
}

int GatewaySim::pacing_violations() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.pacing_violations();
}

bool GatewaySim::wait_for_connection(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->session.fd() >= 0; });
}

// Returns true at once when no client is connected at the time of the call.
bool GatewaySim::wait_for_disconnect(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->session.fd() < 0; });
}

int GatewaySim::negotiated_version() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.version();
}

// Like the other calls through SIM_LOCKED, this returns once the session has taken the change; the
// server thread sends any resulting output afterwards.
void GatewaySim::push_tick(const std::string& symbol, double price) {
  SIM_LOCKED(impl_->session.push_tick(symbol, price));
}

void GatewaySim::push_tick(long req_id, double price) {
  SIM_LOCKED(impl_->session.push_tick_req(req_id, price));
}

std::optional<double> GatewaySim::last_price(const std::string& symbol) const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.engine().last_price(symbol);
}

void GatewaySim::start_storm(StormOptions storm) {
  SIM_LOCKED(impl_->session.start_storm(std::move(storm)));
}

bool GatewaySim::storm_done() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.storm_done();
}

void GatewaySim::set_clock(UtcTime now) {
  SIM_LOCKED(impl_->session.set_clock(now));
}

void GatewaySim::advance_clock(std::chrono::microseconds by) {
  SIM_LOCKED(impl_->session.advance_clock(by));
}

UtcTime GatewaySim::now() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.now();
}

void GatewaySim::send_error(long id, int code, const std::string& text, const std::string& json) {
  SIM_LOCKED(impl_->session.send(msg_error(id, code, text, json)));
}

void GatewaySim::link_notice(LinkNotice notice) {
  SIM_LOCKED(impl_->session.link_notice(notice));
}

void GatewaySim::answer_version(std::optional<int> version) {
  SIM_LOCKED(impl_->session.answer_version(version));
}

void GatewaySim::set_order_reports_delay(std::chrono::milliseconds delay) {
  SIM_LOCKED(impl_->session.set_order_reports_delay(delay));
}

std::vector<long> GatewaySim::refused_order_ids() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->session.refused_order_ids();
}

bool GatewaySim::late_frames_pending() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.late_frames_pending();
}

void GatewaySim::refuse_start(std::optional<StartRefusal> refusal) {
  SIM_LOCKED(impl_->session.refuse_start(std::move(refusal)));
}

void GatewaySim::set_what_if_margin(const std::string& symbol, double margin) {
  SIM_LOCKED(impl_->session.set_what_if_margin(symbol, margin));
}

void GatewaySim::refuse_what_if(bool refused) {
  SIM_LOCKED(impl_->session.refuse_what_if(refused));
}

void GatewaySim::send_next_valid_id(long id) {
  SIM_LOCKED(impl_->session.send(msg_next_valid_id(id)));
}

void GatewaySim::send_managed_accounts(const std::string& accounts) {
  SIM_LOCKED(impl_->session.send(msg_managed_accounts(accounts)));
}

void GatewaySim::send_account_value(const std::string& key, const std::string& value,
                                    const std::string& currency) {
  // The account name is read from the engine inside the macro, hence under the lock.
  SIM_LOCKED(impl_->session.send(
      msg_account_value(key, value, currency, impl_->session.engine().account())));
}

void GatewaySim::send_fields(const std::vector<std::string>& fields) {
  SIM_LOCKED(impl_->session.send(fields));
}

void GatewaySim::send_raw(const std::string& bytes) {
  SIM_LOCKED(impl_->session.send_raw(bytes));
}

void GatewaySim::send_unknown_message() {
  // Takes no lock itself, because send_fields does.
  send_fields({"999", "1", "x"});
}

void GatewaySim::send_malformed_frame() {
  // The explicit length of 7 keeps the embedded NULs: a four-byte length of 3, then the three
  // bytes '9', NUL and 'x'.
  send_raw(
      std::string("\0\0\0\3"
                  "9\0x",
                  7));  // payload does not end in NUL
}

void GatewaySim::send_oversized_length() {
  // Read as a big-endian length, these four bytes announce 16,777,216 bytes, and no payload
  // follows.
  send_raw(std::string("\x01\0\0\0", 4));
}

void GatewaySim::close_connection() {
  SIM_LOCKED(impl_->session.request_close());
}

void GatewaySim::close_after_requests(int n) {
  SIM_LOCKED(impl_->session.close_after_requests(n));
}

// Simulates an outage: the listener and the connection close at once, and the server thread
// listens again after down_for. Engine orders and positions are not reset here; only the order-ID
// count changes, and only when next_valid_id is given.
void GatewaySim::restart(std::chrono::milliseconds down_for, std::optional<long> next_valid_id) {
  // One critical section covers the whole change, so the loop cannot accept a client halfway
  // through. As a macro argument, the block must keep its commas inside parentheses.
  SIM_LOCKED({
    impl_->session.log_event("restarting: refusing connections for " +
                             std::to_string(down_for.count()) + " ms");
    if (next_valid_id) {
      impl_->session.log_event("restarting without the order-ID count: nextValidId " +
                               std::to_string(*next_valid_id));
      impl_->session.engine().restart_order_ids(*next_valid_id);
    }
    // Nothing listens any more by the time the client sees its connection end.
    if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
    impl_->listen_fd = -1;
    impl_->session.drop_connection();
    impl_->session.set_hung(false);
    impl_->down_until = Steady::now() + down_for;
    ++impl_->restarts;
    impl_->cv.notify_all();
  });
}

// True also while a client is connected, since the listener stays open then. False before start,
// after stop and until a restart has bound its port again.
bool GatewaySim::accepting() const {
  std::lock_guard lock(impl_->mu);
  return !impl_->down_until.has_value() && impl_->listen_fd >= 0;
}

int GatewaySim::restarts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->restarts;
}

void GatewaySim::hang(bool on) {
  SIM_LOCKED(impl_->session.set_hung(on));
}

void GatewaySim::reject_order(std::size_t nth, int code, const std::string& text,
                              bool status_after) {
  SIM_LOCKED(impl_->session.reject_order(nth, code, text, status_after));
}

void GatewaySim::report_other_client(int client_id, long order_id, const std::string& status) {
  SIM_LOCKED(impl_->session.report_other_client(client_id, order_id, status));
}

void GatewaySim::broker_cancel(long order_id) {
  SIM_LOCKED(impl_->session.broker_cancel(order_id));
}

bool GatewaySim::fill_order(long order_id) {
  bool filled = false;
  // The result is stored while the lock is held and returned after it is released. It can reach
  // the caller before the client receives any report.
  SIM_LOCKED(filled = impl_->session.fill_order(order_id));
  return filled;
}

bool GatewaySim::move_stop(long order_id, double aux_price) {
  bool moved = false;
  SIM_LOCKED(moved = impl_->session.move_stop(order_id, aux_price));
  return moved;
}

void GatewaySim::set_open_orders_reply(OpenOrdersReply reply, std::chrono::milliseconds delay) {
  SIM_LOCKED(impl_->session.set_open_orders_reply(reply, delay));
}

void GatewaySim::drop_orders_then_close(std::size_t first, std::size_t count) {
  SIM_LOCKED(impl_->session.drop_orders_then_close(first, count));
}

void GatewaySim::hold_market_fills(bool held) {
  SIM_LOCKED(impl_->session.hold_market_fills(held));
}

void GatewaySim::add_other_client_order(SimOrder order) {
  SIM_LOCKED(impl_->session.add_other_client_order(std::move(order)));
}

void GatewaySim::fill_for_other_client(const std::string& symbol, const std::string& action,
                                       double quantity, int client_id) {
  SIM_LOCKED(impl_->session.fill_for_other_client(symbol, action, quantity, client_id));
}

void GatewaySim::set_portfolio_delay(std::chrono::milliseconds delay) {
  SIM_LOCKED(impl_->session.set_portfolio_delay(delay));
}

void GatewaySim::set_download_delay(std::chrono::milliseconds delay) {
  SIM_LOCKED(impl_->session.set_download_delay(delay));
}

void GatewaySim::repeat_commission_reports(bool on) {
  SIM_LOCKED(impl_->session.repeat_commission_reports(on));
}

void GatewaySim::set_commission_reports_delay(std::chrono::milliseconds delay) {
  SIM_LOCKED(impl_->session.set_commission_reports_delay(delay));
}

void GatewaySim::split_fills(bool on) {
  SIM_LOCKED(impl_->session.split_fills(on));
}

void GatewaySim::repeat_executions(bool live, bool listed) {
  SIM_LOCKED(impl_->session.repeat_executions(live, listed));
}

void GatewaySim::add_position(const std::string& symbol, double quantity, double average_price,
                              const std::string& month) {
  // The engine takes the month second, whereas it comes last here.
  SIM_LOCKED(impl_->session.engine().add_position(symbol, month, quantity, average_price));
}

void GatewaySim::add_execution(const std::string& symbol, const std::string& side, double shares,
                               double price, UtcTime time, double realized_pnl, long order_id) {
  SIM_LOCKED(
      impl_->session.add_execution(symbol, side, shares, price, time, realized_pnl, order_id));
}

std::vector<SimOrder> GatewaySim::orders() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.engine().orders();
}

std::vector<SimExecution> GatewaySim::executions() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.engine().executions();
}

std::size_t GatewaySim::execution_count() const {
  std::lock_guard lock(impl_->mu);
  // Reads the size through the engine's reference, without copying the executions.
  return impl_->session.engine().executions().size();
}

std::map<std::string, Position> GatewaySim::positions() const {
  std::lock_guard lock(impl_->mu);
  // One entry per symbol with its months summed; month_positions keeps each booked position apart.
  return impl_->session.engine().positions();
}

std::map<std::string, Position> GatewaySim::month_positions() const {
  std::lock_guard lock(impl_->mu);
  // The engine returns a reference to its own map; the return type makes this a copy, finished
  // before the lock is released.
  return impl_->session.engine().month_positions();
}

double GatewaySim::net_liquidation() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session.engine().net_liquidation();
}

}  // namespace quillon::sim
