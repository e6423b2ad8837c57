// The journal at start-up: where it is (QUILLON_JOURNAL), opening it, and what the host hears when
// that goes wrong. Main thread, before the session connects.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "host/clock.h"
#include "host/output.h"
#include "journal/journal.h"

namespace quillon {

// The journal's path as QUILLON_JOURNAL resolves; nullopt when off or when it cannot be had.
std::optional<std::string> bridge_journal_path(const Settings& settings, const EnvLookup& env);

struct BridgeJournal {
  std::shared_ptr<journal::Journal> journal;  // nullptr: off, or none could be had
  // A journal was wanted (not off) and none could be had: the month cannot be stated this run.
  bool unavailable = false;
};

// The bridge's journal. Every fault (no place for it, a file moved aside, a file locked by
// another bridge, a full disk) is a status "error" line and a diagnostic naming the file; the
// bridge then trades on, without a journal when there is none. A failed write later is one
// status "error" line per episode, its end a diagnostic.
BridgeJournal open_bridge_journal(const Settings& settings, const EnvLookup& env, Output& out,
                                  const Clock& clock);

}  // namespace quillon
