// quillon-soak: a month (or a few days) of simulated trading against the gateway simulator, with
// the real bridge driven through its pipes, then a report of the invariants.
//   quillon-soak --bridge PATH --faketime LIB [--days N] [--seed S] [--first-day YYYY-MM-DD]
//                [--out DIR] [--server-version N] [--protect-changes 0|1] [--world-only]
// The first day defaults to the week of the March 2027 expiry for up to five days, the first of
// March 2027 for more; weekends and the exchange's holidays are not trading days. Protected
// changes are on in the odd seeds unless --protect-changes says.
// Exit status: 0 when every invariant held, 1 when one failed, 2 on a usage error.
#include <date/date.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "soak/runner.h"
#include "soak/world.h"

int main(int argc, char** argv) {
  using namespace quillon::soak;
  WorldOptions world;
  RunOptions run;
  run.out_dir = "soak-out";
  bool world_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quillon-soak: missing value after %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (a == "--days") {
        world.days = std::stoi(next());
      } else if (a == "--seed") {
        world.seed = static_cast<unsigned>(std::stoul(next()));
      } else if (a == "--first-day") {
        std::istringstream in(next());
        std::chrono::sys_days d;
        in >> date::parse("%F", d);
        if (in.fail()) throw std::invalid_argument("--first-day");
        world.first_day = d;
      } else if (a == "--protect-changes") {
        const std::string v = next();
        if (v != "0" && v != "1") throw std::invalid_argument("--protect-changes");
        world.protect_changes = v == "1";
      } else if (a == "--out") {
        run.out_dir = next();
      } else if (a == "--server-version") {
        run.server_version = std::stoi(next());
      } else if (a == "--bridge") {
        run.bridge = next();
      } else if (a == "--faketime") {
        run.faketime_lib = next();
      } else if (a == "--command") {
        run.command = next();
      } else if (a == "--world-only") {
        world_only = true;
      } else {
        std::fprintf(stderr, "quillon-soak: unknown argument %s\n", a.c_str());
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "quillon-soak: bad value for %s\n", a.c_str());
      return 2;
    }
  }
  if (run.server_version < 176 || run.server_version > 213) {
    std::fprintf(stderr, "quillon-soak: --server-version must be 176 to 213\n");
    return 2;
  }
  if (world.days < 1) {
    std::fprintf(stderr, "quillon-soak: --days must be 1 or more\n");
    return 2;
  }
  const World w = make_world(world);
  if (world_only) {
    std::fputs(describe_world(w).c_str(), stdout);
    return 0;
  }
  if (run.bridge.empty() || run.faketime_lib.empty()) {
    std::fprintf(stderr, "quillon-soak: --bridge and --faketime are needed\n");
    return 2;
  }
  const int failed = run_soak(w, run);
  std::printf("%d invariant(s) failed; report in %s/report.md\n", failed, run.out_dir.c_str());
  return failed == 0 ? 0 : 1;
}
