// The macro benchmark's measurements, each against a fresh benchmark gateway and a fresh client
// process: tick storm throughput, signal-to-placeOrder latency and start-up time.
// Called from the harness's main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::bench {

enum class Client { Bridge, CReference, Stoqey };
const char* client_name(Client c);

struct Paths {
  std::string quillon;      // the bridge binary
  std::string tick_ref;     // the C reference
  std::string node;         // node, for the reference client
  std::string stoqey_js;    // bench/ref/stoqey_ticks.js
  std::string scratch_dir;  // stderr files of the children
  // The protocol of the run: 193 text, 213 protobuf (the bridge is told IB_PROTOCOL=protobuf, so
  // that it offers 213 alone; the references speak text only).
  int server_version = 193;
};

struct ThroughputResult {
  Client client{};
  std::uint64_t ticks = 0;
  double seconds = 0;  // first storm byte sent to the marker's effect seen
  double ticks_per_s = 0;
  double cpu_s_per_million = 0;  // client CPU (all threads) during the storm, per 10^6 ticks
  long peak_rss_kib = 0;         // VmHWM right after the marker
  bool ok = false;               // nothing lost (see note)
  std::string note;
};

struct LatencyResult {
  std::string what;
  std::size_t samples = 0;
  double p50_us = 0, p99_us = 0, max_us = 0;
  bool ok = false;
  std::string note;
};

struct StartupResult {
  Client client{};
  int runs = 0;
  double median_ms = 0, min_ms = 0, max_ms = 0;
  bool ok = false;
};

ThroughputResult run_storm(Client client, std::uint64_t ticks, const Paths& paths);
// Market orders for a held position, then bracket entries from flat (to the entry and to the
// third order of the chain).
std::vector<LatencyResult> run_latency(std::size_t signals, const Paths& paths);
// Start-up of each client, measured in interleaved rounds.
std::vector<StartupResult> run_startup(const std::vector<Client>& clients, int runs,
                                       const Paths& paths);

}  // namespace quillon::bench
