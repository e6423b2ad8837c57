// The soak runner: plays a World against the in-process gateway simulator and the real `quillon`
// binary, driven through its three pipes as a host drives it, on one simulated clock. The
// simulator's clock is set at every event; the bridge's wall clock follows through libfaketime
// (a timestamp file the runner rewrites, the monotonic clock left real so that timed waits
// work). One thread: the runner's own; the simulator and the child process have theirs.
#pragma once

#include <string>

#include "soak/report.h"
#include "soak/world.h"

namespace quillon::soak {

struct RunOptions {
  std::string out_dir;       // created; every file of the run goes there
  std::string bridge;        // the quillon binary
  std::string faketime_lib;  // libfaketimeMT.so.1
  std::string command;       // how the run was started, for the report
  // The newest server version the simulator speaks (176..213); the bridge gets the lower of it
  // and its own maximum. From 201 the bridge is asked for protobuf (IB_PROTOCOL=protobuf).
  int server_version = 193;
};

// Plays the world; writes the report, the picture and the logs into out_dir. Returns the number
// of invariants that failed.
int run_soak(const World& world, const RunOptions& options);

}  // namespace quillon::soak
