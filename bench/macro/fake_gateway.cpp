/*
 * Plays the gateway's side of the connection for one client on a loopback port. The constructor
 * starts a thread in serve(), which accepts the client, reads its hello and passes each frame to
 * handle(), or to handle_protobuf() from server version 201 on. The second market data request
 * starts another thread in storm(), which encodes a block of ticks, waits for release_storm(),
 * writes the ticks and ends with a marker. mutex_ guards the state shared with the caller and cv_
 * announces its changes, while write_mutex_ keeps the frames of different threads whole on the
 * socket. The destructor wakes both threads by shutting the sockets down and closes these after
 * joining.
 */
#include "fake_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "wire.h"

namespace quillon::bench {
namespace {

// A storm of 100000 ticks is 12 full blocks (98304 ticks) and a last part of 1696.
constexpr std::uint64_t kBlockTicks = 8192;  // pre-encoded frames, written again and again
constexpr int kAcceptTimeoutMs = 30000;

// to_chars without a precision gives the shortest text that reads back as the same double, such as
// 20000.25, whatever the locale.
std::string to_text(double v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Text that does not start with a number gives 0, and handle() has no case for 0, so such a
// message gets no answer.
long to_long(std::string_view s) {
  long v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace

double FakeGateway::storm_price(std::uint64_t i) {
  // Climbs by 0.25 from 20000.0 to 22047.75 at i = 8191 and starts over at i = 8192. The wrap has
  // to match the block length, because storm() sends the same encoded block again and again.
  return 20000.0 + static_cast<double>(i % kBlockTicks) * 0.25;
}

FakeGateway::FakeGateway(GatewayScript script) : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, so several gateways can run side by side; getsockname
  // reads the choice back.
  sa.sin_port = 0;
  socklen_t len = sizeof sa;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listen_fd_, 4) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(listen_fd_);
    throw std::system_error(errno, std::generic_category(), "bind/listen");
  }
  port_ = ntohs(sa.sin_port);
  // Started last, when the socket already listens. A client may therefore connect as soon as the
  // constructor returns, even if the thread has not reached accept yet.
  server_ = std::thread([this] { serve(); });
}

FakeGateway::~FakeGateway() {
  {
    // Setting stopping_ and looking at client_fd_ under one lock pairs with serve(): either the
    // descriptor is seen here, or serve() sees stopping_. The sockets are shut down first and
    // closed after the joins, so a thread cannot use a descriptor number that has been given out
    // again.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
    if (client_fd_ >= 0) ::shutdown(client_fd_, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The server thread is joined first because it is the one that creates writer_; after this join
  // writer_ can no longer change.
  if (server_.joinable()) server_.join();
  if (writer_.joinable()) writer_.join();
  ::close(listen_fd_);
  if (client_fd_ >= 0) ::close(client_fd_);
}

Clock::time_point FakeGateway::storm_started() const {
  std::lock_guard lock(mutex_);
  return storm_started_;
}

Clock::time_point FakeGateway::marker_sent() const {
  std::lock_guard lock(mutex_);
  return marker_sent_;
}

// True once both market data requests have come. With storm_ticks at 0 that flag is not set, so
// the wait runs into its time-out.
bool FakeGateway::wait_storm_ready(Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return storm_begun_; });
}

void FakeGateway::release_storm() {
  {
    std::lock_guard lock(mutex_);
    // The flag stays set, so a release that comes before storm() reaches its wait is not lost.
    storm_released_ = true;
  }
  cv_.notify_all();
}

// count is 1-based and must be at least 1: a count of 2 waits for the second order and returns a
// copy of orders_[1], even if more have come since.
std::optional<PlacedOrder> FakeGateway::wait_order(std::size_t count, Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return orders_.size() >= count; })) return std::nullopt;
  return orders_[count - 1];
}

std::size_t FakeGateway::order_count() const {
  std::lock_guard lock(mutex_);
  return orders_.size();
}

std::size_t FakeGateway::open_order_requests() const {
  std::lock_guard lock(mutex_);
  return open_order_requests_;
}

// Returns the time just before the write, so a delay measured from it includes the write itself.
// Before a client has connected there is nothing to write to, and the result is empty.
std::optional<Clock::time_point> FakeGateway::send_to_client(const std::string& bytes) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    // The descriptor is copied out and the lock released, so a write that blocks on a full socket
    // does not hold up the threads that need mutex_.
    fd = client_fd_;
  }
  if (fd < 0) return std::nullopt;
  const auto at = Clock::now();
  send(fd, bytes);
  return at;
}

void FakeGateway::send(int fd, const std::string& bytes) {
  // Held for the whole loop because ::send may take just part of the bytes. Otherwise an answer, a
  // storm block and a caller's frames could end up inside one another. MSG_NOSIGNAL turns a broken
  // connection into an error return instead of a SIGPIPE.
  std::lock_guard lock(write_mutex_);
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the client went away; the read loop will see it
    off += static_cast<std::size_t>(w);
  }
}

void FakeGateway::serve() {
  // Polling first puts a limit on the wait for a client. One connection is accepted; when it ends,
  // so does this thread.
  pollfd pfd{listen_fd_, POLLIN, 0};
  if (::poll(&pfd, 1, kAcceptTimeoutMs) <= 0) return;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Without TCP_NODELAY the kernel may hold back a small frame until earlier data is acknowledged,
  // which would show up in the measured delays.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    std::lock_guard lock(mutex_);
    client_fd_ = fd;
    // Covers a destructor that ran before the descriptor was stored and so had nothing to shut
    // down. Without this the read below could block and the join would hang.
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
  }

  // Lives across reads, since one read may end in the middle of a frame or bring several.
  FrameCutter cutter;
  bool hello_done = false;
  char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    cutter.feed(buf, static_cast<std::size_t>(r));
    if (!hello_done) {
      // "API\0", then a 4-byte length and the version range text.
      const auto p = cutter.pending();
      if (p.size() < 8) continue;
      const auto* u = reinterpret_cast<const unsigned char*>(p.data());
      // The length is big-endian: bytes 0, 0, 0, 9 give 9, and the hello then takes 8 + 9 = 17
      // bytes.
      const std::size_t len = (std::size_t{u[4]} << 24) | (std::size_t{u[5]} << 16) |
                              (std::size_t{u[6]} << 8) | std::size_t{u[7]};
      // The prefix is given with its length because it contains a zero byte, at which a plain C
      // string would end.
      if (p.substr(0, 4) != std::string_view("API\0", 4) || len > 256) break;
      if (p.size() < 8 + len) continue;
      // Removes just the hello; frames that came in the same read stay in the cutter and are
      // handled below.
      cutter.consume(8 + len);
      hello_done = true;
      send(fd, frame({std::to_string(script_.server_version), "20260115 09:30:00 US/Eastern"}));
    }
    bool corrupt = false;
    while (auto payload = cutter.next(corrupt)) {
      if (script_.server_version >= 201) {
        // In this protocol a payload begins with a 4-byte message ID, which is cut off before the
        // fields are read.
        handle_protobuf(fd, pb::id_of(*payload), std::string_view(*payload).substr(4));
        continue;
      }
      auto fields = split_fields(*payload);
      if (!fields || fields->empty()) continue;
      handle(fd, std::vector<std::string>(fields->begin(), fields->end()));
    }
    if (corrupt) break;
  }
}

// Answers a message in the text protocol. f[0] is the message ID; in several requests f[2] is the
// request ID or the subscribe flag, so the length is checked before it is read.
void FakeGateway::handle(int fd, const std::vector<std::string>& f) {
  const long id = to_long(f[0]);
  switch (id) {
    case 71:  // startApi
      send(fd, frame({"15", "1", "DU111"}) + frame({"9", "1", "1"}));
      break;
    case 1:  // reqMktData: the storm starts once both request IDs are subscribed
      if (f.size() >= 3) market_data_asked(fd, static_cast<int>(to_long(f[2])));
      break;
    case 6:  // reqAccountUpdates
      // "1" subscribes. The request that ends the subscription gets no answer.
      if (script_.account_snapshot && f.size() > 2 && f[2] == "1") {
        std::string out;
        append_frame(out, {"6", "2", "NetLiquidation", "1100000.00", "USD", "DU111"});
        // The figures agree with one another: 1 contract * 21050.25 * multiplier 2 = 42100.5.
        append_frame(out, {"7",        "8",       "770561177", "MNQ", "FUT",   "20260618", "0",
                           "",         "2",       "",          "USD", "MNQM6", "MNQ",      "1",
                           "21050.25", "42100.5", "42100.5",   "0",   "0",     "DU111"});
        append_frame(out, {"8", "1", "09:30"});
        append_frame(out, {"54", "1", "DU111"});
        send(fd, out);
      }
      break;
    case 5:  // reqOpenOrders: nothing open
    {
      // The inner block ends the lock before the answer is written.
      std::lock_guard lock(mutex_);
      ++open_order_requests_;
    }
      send(fd, frame({"53", "1"}));
      break;
    case 16:  // reqAllOpenOrders: nothing open for any client, as a gateway ends every list
      send(fd, frame({"53", "1"}));
      break;
    case 49:  // reqCurrentTime, the bridge's liveness probe when nothing came for a while
      send(fd, frame({"49", "1", "1768487400"}));
      break;
    case 7:  // reqExecutions: none this month
      if (f.size() > 2) send(fd, frame({"55", "1", f[2]}));
      break;
    case 3: {  // placeOrder: timestamp first, then record
      // Taken before the lock, so time spent waiting for mutex_ does not count as the client's
      // delay.
      const auto now = Clock::now();
      {
        std::lock_guard lock(mutex_);
        orders_.push_back({now, f.size() > 1 ? to_long(f[1]) : 0});
      }
      cv_.notify_all();
      break;
    }
    default:
      break;  // reqMarketDataType, reqPnL, cancelOrder, ...: nothing to answer
  }
}

void FakeGateway::market_data_asked(int fd, int req_id) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    market_data_ids_.push_back(req_id);
    // Exactly the second request starts the storm. storm_begun_ makes this happen once, so writer_
    // is not assigned again while its thread runs.
    start = script_.storm_ticks > 0 && market_data_ids_.size() == 2 && !storm_begun_;
    if (start) storm_begun_ = true;
  }
  if (start) {
    cv_.notify_all();
    writer_ = std::thread([this, fd] { storm(fd); });
  }
}

// The same answers as handle(), in the protobuf protocol: request ids in, report ids out.
void FakeGateway::handle_protobuf(int fd, std::uint32_t id, std::string_view m) {
  switch (id) {
    case 271: {  // startApi: managedAccounts, nextValidId
      std::string accounts, next;
      pb::text(accounts, 1, "DU111");
      pb::integer(next, 1, 1);
      send(fd, pb::frame(215, accounts) + pb::frame(209, next));
      break;
    }
    case 201:  // reqMktData
      market_data_asked(fd, static_cast<int>(pb::varint_field(m, 1).value_or(0)));
      break;
    case 206:  // reqAccountUpdates
      if (script_.account_snapshot && pb::varint_field(m, 1).value_or(0) == 1) {
        std::string out, value, contract, position, time, end;
        pb::text(value, 1, "NetLiquidation");
        pb::text(value, 2, "1100000.00");
        pb::text(value, 3, "USD");
        pb::text(value, 4, "DU111");
        pb::append_frame(out, 206, value);
        pb::integer(contract, 1, 770561177);
        pb::text(contract, 2, "MNQ");
        pb::text(contract, 3, "FUT");
        pb::text(contract, 4, "20260618");
        pb::real(contract, 7, 2.0);
        pb::text(contract, 10, "USD");
        pb::text(contract, 11, "MNQM6");
        pb::text(contract, 12, "MNQ");
        // An embedded message has the same length-prefixed form as a string in protobuf, so the
        // encoded contract can be added as text.
        pb::text(position, 1, contract);
        pb::text(position, 2, "1");
        pb::real(position, 3, 21050.25);
        pb::real(position, 4, 42100.5);
        pb::real(position, 5, 42100.5);
        pb::real(position, 6, 0.0);
        pb::real(position, 7, 0.0);
        pb::text(position, 8, "DU111");
        pb::append_frame(out, 207, position);
        pb::text(time, 1, "09:30");
        pb::append_frame(out, 208, time);
        pb::text(end, 1, "DU111");
        pb::append_frame(out, 254, end);
        send(fd, out);
      }
      break;
    case 205:  // reqOpenOrders: nothing open
    {
      std::lock_guard lock(mutex_);
      ++open_order_requests_;
    }
      send(fd, pb::frame(253, ""));
      break;
    case 216:  // reqAllOpenOrders
      send(fd, pb::frame(253, ""));
      break;
    case 249: {  // reqCurrentTime
      std::string t;
      pb::integer(t, 1, 1768487400);
      send(fd, pb::frame(249, t));
      break;
    }
    case 207: {  // reqExecutions: none this month
      std::string done;
      pb::integer(done, 1, static_cast<std::int64_t>(pb::varint_field(m, 1).value_or(0)));
      send(fd, pb::frame(255, done));
      break;
    }
    case 203: {  // placeOrder: timestamp first, then record
      const auto now = Clock::now();
      {
        std::lock_guard lock(mutex_);
        orders_.push_back({now, static_cast<long>(pb::varint_field(m, 1).value_or(0))});
      }
      cv_.notify_all();
      break;
    }
    default:
      break;
  }
}

std::string FakeGateway::storm_block(std::uint64_t ticks) const {
  std::string block;
  // Room for about 32 bytes a tick, 256 KiB for a full block; the string grows by itself if that
  // is too little.
  block.reserve(ticks * 32);
  for (std::uint64_t i = 0; i < ticks; ++i) {
    if (script_.server_version >= 201) {
      std::string tick;
      // Even ticks go to request 100 and odd ones to 101, so the two subscriptions share the storm
      // equally.
      pb::integer(tick, 1, (i & 1) ? 101 : 100);
      pb::integer(tick, 2, 4);
      pb::real(tick, 3, storm_price(i));
      pb::text(tick, 4, "1");
      pb::integer(tick, 5, 0);
      pb::append_frame(block, 201, tick);
    } else {
      append_frame(block,
                   {"1", "6", (i & 1) ? "101" : "100", "4", to_text(storm_price(i)), "1", "0"});
    }
  }
  return block;
}

std::string FakeGateway::marker() const {
  if (script_.server_version >= 201) {
    std::string value;
    pb::text(value, 1, "NetLiquidation");
    // A value other than the snapshot's 1100000.00 lets the receiver tell the marker from the
    // account data sent earlier.
    pb::text(value, 2, script_.marker_nlv);
    pb::text(value, 3, "USD");
    pb::text(value, 4, "DU111");
    return pb::frame(206, value);
  }
  return frame({"6", "2", "NetLiquidation", script_.marker_nlv, "USD", "DU111"});
}

void FakeGateway::storm(int fd) {
  // Encoded before the wait for the release, as is the marker below, so that this work stays out
  // of the timed storm.
  const std::string block = storm_block(kBlockTicks);
  std::vector<std::size_t> ends;  // end offset of each frame in the block, for the last partial
  for (std::size_t off = 0; off < block.size();) {
    const auto* u = reinterpret_cast<const unsigned char*>(block.data() + off);
    // Each frame is a 4-byte big-endian length and its payload: a length of 20 moves the offset by
    // 24.
    off += 4 + ((std::size_t{u[0]} << 24) | (std::size_t{u[1]} << 16) | (std::size_t{u[2]} << 8) |
                std::size_t{u[3]});
    ends.push_back(off);
  }
  const std::string marker = this->marker();
  {
    std::unique_lock lock(mutex_);
    // Also wakes for stopping_, so the destructor can join this thread when the storm was never
    // released.
    cv_.wait(lock, [&] { return storm_released_ || stopping_; });
    if (stopping_) return;
    storm_started_ = Clock::now();
  }
  std::uint64_t left = script_.storm_ticks;
  while (left > 0) {
    if (left >= kBlockTicks) {
      send(fd, block);
      left -= kBlockTicks;
    } else {
      // Cuts the block at a frame's end: with 1696 ticks left, ends[1695] is the end of the 1696th
      // frame.
      send(fd, block.substr(0, ends[left - 1]));
      left = 0;
    }
    // Checked after each write, so a gateway being destroyed does not have to send the whole storm
    // first.
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  // Sent last on the same connection, so a client that reads the marker has received the ticks
  // before it.
  send(fd, marker);
  std::lock_guard lock(mutex_);
  // Taken after the write has returned, unlike the time in send_to_client().
  marker_sent_ = Clock::now();
}

}  // namespace quillon::bench
