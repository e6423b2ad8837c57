// The bridge's wall clock in the seam tests that move it: libfaketime (LD_PRELOAD) reads an
// absolute time from a file at every call, which the test rewrites; the monotonic clock stays
// real, so that the bridge's timed waits are unchanged. One test thread per clock.
#pragma once

#include <date/date.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "faults/fault_rig.h"

namespace quillon::seams {

class FakeWallClock {
 public:
  static constexpr const char* LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  static bool available() { return std::filesystem::exists(LIBRARY); }

  FakeWallClock()
      : _dir(std::filesystem::temp_directory_path() /
             ("quillon-wall-" + std::to_string(::getpid()) + "-" + std::to_string(++_count))) {
    std::filesystem::create_directories(_dir);
  }
  ~FakeWallClock() {
    std::error_code ignored;
    std::filesystem::remove_all(_dir, ignored);
  }
  FakeWallClock(const FakeWallClock&) = delete;
  FakeWallClock& operator=(const FakeWallClock&) = delete;

  // libfaketime's absolute form, read in the bridge's time zone (UTC); written aside and renamed,
  // so that the bridge never reads half a file.
  void set(sim::UtcTime t) {
    const std::filesystem::path tmp = _dir / "faketime.new";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << date::format("%Y-%m-%d %H:%M:%S", std::chrono::floor<std::chrono::seconds>(t)) << "\n";
    }
    std::filesystem::rename(tmp, file());
  }
  std::filesystem::path file() const { return _dir / "faketime"; }
  // The bridge's environment: the clock, its time zone UTC (the local date decides the front
  // month).
  faults::EnvChanges env() const {
    return {{"LD_PRELOAD", LIBRARY},
            {"FAKETIME_TIMESTAMP_FILE", file().string()},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"TZ", "UTC"}};
  }

 private:
  static inline int _count = 0;
  std::filesystem::path _dir;
};

}  // namespace quillon::seams
