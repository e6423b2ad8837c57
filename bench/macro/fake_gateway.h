// The benchmark gateway: a TWS API server on loopback that serves exactly one client connection
// on its own thread, with the few answers the benchmarks need.
//
// Handshake at server version 193 (or 213, by the script: the same answers in protobuf), then
// managedAccounts and nextValidId after startApi. Then, by its script: a tick storm (N pre-encoded
// tickPrice type 4 frames for request IDs 100 and 101, written as fast as the socket takes them,
// then one updateAccountValue NetLiquidation marker) once the client has asked for market data on
// both IDs; an account snapshot (NLV and a held MNQ position) on reqAccountUpdates; openOrderEnd at
// once on reqOpenOrders; execDetailsEnd on reqExecutions. Every placeOrder frame is timestamped on
// the steady clock the moment it is read. Thread: one server thread (plus a writer thread during a
// storm); the accessors are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillon::bench {

using Clock = std::chrono::steady_clock;

struct GatewayScript {
  // 193: the text protocol; 213: the protobuf one (binary ids, protobuf payloads both ways).
  int server_version = 193;
  std::uint64_t storm_ticks = 0;  // 0: no storm
  bool account_snapshot = false;  // answer reqAccountUpdates with NLV and MNQ position 1
  std::string marker_nlv = "1234567.5";
};

struct PlacedOrder {
  Clock::time_point read_at;
  long order_id = 0;
};

class FakeGateway {
 public:
  explicit FakeGateway(GatewayScript script);
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  int port() const { return port_; }

  // When the storm's first byte went out, and when its marker went out (both zero until then).
  Clock::time_point storm_started() const;
  Clock::time_point marker_sent() const;
  // Waits until the client has asked for both IDs; the storm then waits for release_storm(), so
  // that the caller can read the client's CPU time at the start line.
  bool wait_storm_ready(Clock::duration timeout);
  void release_storm();

  // Waits until at least `count` placeOrder frames were read; the count-th, or nullopt on time-out.
  std::optional<PlacedOrder> wait_order(std::size_t count, Clock::duration timeout);
  std::size_t order_count() const;
  std::size_t open_order_requests() const;

  // Writes `bytes` (whole frames) to the client at once; the time just before the write, or
  // nullopt when no client is connected.
  std::optional<Clock::time_point> send_to_client(const std::string& bytes);

  // The storm's prices for tick i; used to check the bridge's tick lines.
  static double storm_price(std::uint64_t i);

 private:
  void serve();
  void handle(int fd, const std::vector<std::string>& fields);
  void handle_protobuf(int fd, std::uint32_t id, std::string_view message);
  void market_data_asked(int fd, int req_id);
  std::string storm_block(std::uint64_t ticks) const;
  std::string marker() const;
  void storm(int fd);
  void send(int fd, const std::string& bytes);

  GatewayScript script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread server_;
  std::thread writer_;

  mutable std::mutex mutex_;  // guards everything below and serialises writes to the socket
  std::mutex write_mutex_;
  std::condition_variable cv_;
  std::vector<int> market_data_ids_;
  bool storm_begun_ = false;
  bool storm_released_ = false;
  Clock::time_point storm_started_{};
  Clock::time_point marker_sent_{};
  std::vector<PlacedOrder> orders_;
  std::size_t open_order_requests_ = 0;
  bool stopping_ = false;
  int client_fd_ = -1;
};

}  // namespace quillon::bench
