// `quillon report [--month YYYY-MM] [--csv]`: prints one month of the journal on stdout. Reads
// the journal file only (a read-only connection: nothing is created, migrated or written), so it
// may run beside a live bridge. Main thread, before anything else runs.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "host/clock.h"

namespace quillon {

struct ReportRun {
  int status = 0;   // 0 printed, 1 the journal could not be read, 2 a usage error
  std::string out;  // for stdout
  std::string err;  // for stderr
};

// `args` are the words after "report". The month defaults to the current UTC month of `clock`.
ReportRun run_report(const std::vector<std::string>& args, const EnvLookup& env,
                     const Clock& clock);

}  // namespace quillon
