// `quillon halt [--reduce-only | --flatten]`, `quillon resume`, `quillon state`: set or show the
// trading state a person keeps in the journal file (journal/trading_state.h), from any terminal,
// also while a bridge runs on that file (it reads the state again within a second). The file is
// found as the bridge finds it (QUILLON_JOURNAL and the XDG rule); halt and resume create it when
// missing, so that a bridge started later starts in that state. Main thread, before anything else.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "host/clock.h"

namespace quillon {

struct StateRun {
  int status = 0;   // 0 done, 1 the journal could not be used, 2 a usage error
  std::string out;  // for stdout
  std::string err;  // for stderr
};

// `verb` is "halt", "resume" or "state"; `args` the words after it.
StateRun run_state_command(const std::string& verb, const std::vector<std::string>& args,
                           const EnvLookup& env, const Clock& clock);

}  // namespace quillon
