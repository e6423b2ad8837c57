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

// The bridge's journal, or nullptr when it is off or none could be had. Every fault (no place
// for it, a file moved aside, a file locked by another bridge) is a status "error" line and a
// diagnostic naming the file; the bridge then trades on, without a journal when there is none.
// A failed write later is one status "error" line per episode, its end a diagnostic.
// The journal's path as QUILLON_JOURNAL resolves; nullopt when off or when it cannot be had.
std::optional<std::string> bridge_journal_path(const Settings& settings, const EnvLookup& env);

std::shared_ptr<journal::Journal> open_bridge_journal(const Settings& settings,
                                                      const EnvLookup& env, Output& out,
                                                      const Clock& clock);

}  // namespace quillon
